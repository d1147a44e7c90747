#pragma once

#include <string>
#include <vector>

#include "network/socket_wait.h"

namespace lum::mac {

// The addresses among `addresses` (dotted-quad IPv4 texts; anything else
// fails) where "GET /api/health" on `port` is answered with a status line
// carrying status 200, in the order given. All are checked at once, each
// for at most `limitMs` in all (to connect, send and receive); none starts
// at or after `deadline` and none outlives it. Any thread.
std::vector<std::string> HealthyAddresses(const std::vector<std::string>& addresses, int port, int limitMs,
                                          SteadyClock::time_point deadline);

// True when `address`:`port` passes the health check within `limitMs`.
bool HttpHealthOk(const std::string& address, int port, int limitMs);

}  // namespace lum::mac
