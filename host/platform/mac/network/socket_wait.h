#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>

namespace lum::mac {

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds from now until `deadline`, never below 0.
int MillisecondsUntil(SteadyClock::time_point deadline);

// poll() until an event or `deadline`, resumed after signals: the number of
// descriptors with events, 0 at the deadline, -1 on failure.
int PollUntil(pollfd* fds, std::size_t count, SteadyClock::time_point deadline);

// The error a finished non-blocking connect left on socket `fd` (0 when it
// connected).
int PendingSocketError(int fd);

}  // namespace lum::mac
