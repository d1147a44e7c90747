#pragma once

#include <string>

// `lum-host signals DIR`: the quality signals and burst groups of the JPEGs
// in DIR (by name order), as a cache task would write them beside an order
// line's index, on standard output. For trying them without a server.
int runFolderSignals(const std::string& dir);
