/*
 * Turns a fixed deadline into poll() timeouts and reads from the socket how a connect ended.
 */
#include "network/socket_wait.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace lum::mac {

int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  // poll() takes a negative timeout as endless, so a passed deadline gives 0.
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

int PollUntil(pollfd* fds, std::size_t count, SteadyClock::time_point deadline) {
  for (;;) {
    const int ready = poll(fds, count, MillisecondsUntil(deadline));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

int PendingSocketError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears it, so the result must be kept.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace lum::mac
