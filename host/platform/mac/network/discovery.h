#pragma once

#include <string>
#include <string_view>

#include "json.h"
#include "network/socket_wait.h"

namespace lum::mac {

inline constexpr int kPhotoServerPort = 18765;
inline constexpr int kDiscoveryPort = 18766;

// The budget of one discovery, counted on a monotonic clock from
// construction.
class DiscoveryBudget {
 public:
  explicit DiscoveryBudget(int totalMs) : end_(SteadyClock::now() + std::chrono::milliseconds(totalMs)) {}
  // The budget less the whole milliseconds elapsed, never below 0.
  int remainingMs() const { return MillisecondsUntil(end_); }
  // When the budget runs out.
  SteadyClock::time_point end() const { return end_; }

 private:
  SteadyClock::time_point end_;
};

// A server row: hostname, ip, port, isLocal, is_local (the same value) and
// source ("localhost", "broadcast" or "scan"), in this order.
Json MakeServerRow(std::string hostname, std::string ip, int port, bool isLocal, std::string_view source);

// True when one of `rows` has the ip `address`.
bool HasRowWithIp(const Json::Array& rows, std::string_view address);

// The photo servers found within about `budgetMs`: the one on this machine,
// then those answering the broadcast query, and, only when neither stage
// found one, those found by scanning the local subnets. Never fails; every
// socket is closed again. Any thread.
Json::Array DiscoverPhotoServers(int budgetMs);

// The budget a discovery's `timeoutMs` parameter asks for: its integer part
// when it is a positive number, else 6000.
int DiscoveryBudgetMs(const Json& timeoutMs);

}  // namespace lum::mac
