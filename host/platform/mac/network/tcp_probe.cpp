/*
 * Opens a TCP connection under a time limit by making the socket non-blocking for the handshake,
 * waiting for it to become writable, then restoring its flags.
 */
#include "network/tcp_probe.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "network/ipv4.h"
#include "network/socket_wait.h"
#include "unique_fd.h"

namespace lum::mac {
namespace {

bool ConnectWithin(int fd, const sockaddr_in& target, int limitMs) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd wait{fd, POLLOUT, 0};
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    // A refused connect also wakes poll(), so a count of 1 alone does not mean connected; the
    // socket's pending error decides.
    if (PollUntil(&wait, 1, deadline) != 1 || PendingSocketError(fd) != 0) return false;
  }
  // Without this the caller would get a non-blocking socket.
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

int ConnectTcp(const std::string& address, int port, int limitMs) {
  sockaddr_in target;
  if (port < 1 || port > 65535 || !ParseIpv4(address, port, &target)) return -1;
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid() || !ConnectWithin(socket.get(), target, limitMs)) return -1;
  return socket.release();
}

}  // namespace lum::mac
