#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace lum::server {

// Writes a small photos folder for trying the product offline under `dir`:
// order lines DEMO-1001/L1, DEMO-1001/L2 and DEMO-1002/L1 of numbered JPEGs,
// one DNG with an embedded numbered preview in DEMO-1001/L2, a burst of
// one picture, two of its three frames blurred, in DEMO-1001/L3, and in
// DEMO-1001/L4 two JPEGs, the second with a DNG of its picture and base
// name (a RAW+JPEG pair). Every photo carries a shot's EXIF (camera, lens,
// exposure, aperture, ISO, capture time). Names each file written on `report`. Files of the same names are replaced; false with
// `error` set when a file cannot be written. libvips must be started.
bool WriteDemoTree(const std::filesystem::path& dir, std::ostream& report, std::string* error);

}  // namespace lum::server
