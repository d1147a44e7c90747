#include "network/tcp_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "unique_fd.h"
#include "network/socket_wait.h"

namespace lum::mac {
namespace {

constexpr std::size_t kHealthAnswerBytes = 512;

// A zero time limit would mean "wait forever" to the socket options below.
int AtLeastOneMs(int limitMs) { return limitMs > 0 ? limitMs : 1; }

bool ConnectWithin(int fd, const addrinfo& target, int limitMs) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (connect(fd, target.ai_addr, target.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd wait{fd, POLLOUT, 0};
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    if (PollUntil(&wait, 1, deadline) != 1 || PendingSocketError(fd) != 0) return false;
  }
  return fcntl(fd, F_SETFL, flags) == 0;
}

void SetSocketTimeLimits(int fd, int limitMs) {
  const int ms = AtLeastOneMs(limitMs);
  const timeval limit{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

ssize_t ReceiveOnce(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t received = recv(fd, buffer, size, 0);
    if (received >= 0 || errno != EINTR) return received;
  }
}

}  // namespace

int ConnectTcp(const std::string& host, int port, int limitMs) {
  if (port < 1 || port > 65535) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* first = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &first) != 0) return -1;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(first, freeaddrinfo);
  for (const addrinfo* target = first; target; target = target->ai_next) {
    UniqueFd socket(::socket(target->ai_family, target->ai_socktype | SOCK_CLOEXEC, target->ai_protocol));
    if (socket.valid() && ConnectWithin(socket.get(), *target, limitMs)) return socket.release();
  }
  return -1;
}

bool HttpHealthOk(const std::string& host, int port, int limitMs) {
  const UniqueFd socket(ConnectTcp(host, port, limitMs));
  if (!socket.valid()) return false;
  SetSocketTimeLimits(socket.get(), limitMs);
  const std::string request = "GET /api/health HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  const ssize_t sent = send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
  if (sent < 0 || static_cast<std::size_t>(sent) != request.size()) return false;
  char answer[kHealthAnswerBytes];
  const ssize_t received = ReceiveOnce(socket.get(), answer, sizeof answer);
  if (received <= 0) return false;
  const std::string_view text(answer, static_cast<std::size_t>(received));
  return text.starts_with("HTTP/") && text.find(" 200 ") != std::string_view::npos;
}

}  // namespace lum::mac
