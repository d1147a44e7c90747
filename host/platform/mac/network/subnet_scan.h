#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "network/socket_wait.h"

namespace lum::mac {

class DiscoveryBudget;

// Scans host numbers 1–254 of the /24 of every usable, non-loopback
// interface address for the photo server's port, at most 2500 ms of the
// budget per interface, and appends a "scan" row for every open address
// whose health check succeeds and that `answer` does not list yet. The open
// addresses of an interface are checked at once; nothing runs past the
// budget. Any thread.
void ScanSubnets(const DiscoveryBudget& budget, Json::Array* answer);

// The addresses `prefix` + 1…254 (prefix such as "192.168.1.") that accept
// a TCP connection on `port`, in probe order: four batches of at most 64
// attempts, each waiting at most 250 ms, none starting after `deadline`.
std::vector<std::string> ProbeSubnet(const std::string& prefix, int port, SteadyClock::time_point deadline);

}  // namespace lum::mac
