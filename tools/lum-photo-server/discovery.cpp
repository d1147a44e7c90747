/*
 * Answers a fixed UDP query with JSON that tells where this machine's HTTP server can be reached.
 * Start binds the socket and hands it to a thread that sleeps in poll on both the socket and an
 * eventfd. Stop writes to the eventfd, joins the thread and then closes both. The addresses are
 * listed anew for each reply, so a change of network shows without a restart.
 */
#include "discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "failure.h"
#include "json.h"
#include "network/ipv4.h"

namespace lum::server {
namespace {

constexpr std::string_view kQuery = "ZET-DISCOVER";

Json Ipv4Addresses() {
  Json ips = Json::array();
  for (const mac::Ipv4Interface& entry : mac::ListIpv4Interfaces()) {
    if (entry.isLoopback) continue;
    Json ip = Json::object();
    ip.set("ip", entry.address);
    ips.push(std::move(ip));
  }
  return ips;
}

// Resetting to -1 keeps a second call from closing a number the system has since given to another
// file.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string DiscoveryReply(const std::string& hostname, int httpPort) {
  Json reply = Json::object();
  reply.set("hostname", hostname);
  reply.set("port", httpPort);
  reply.set("ips", Ipv4Addresses());
  return reply.dump();
}

bool DiscoveryResponder::Start(const std::string& address, int port, std::string hostname, int httpPort,
                               std::string* error) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    return fail(error, "发现服务地址无效：" + address);
  }
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (socket_ < 0 || wake_ < 0 || bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // The reason is saved first because close() may overwrite errno.
    const std::string reason = std::strerror(errno);
    CloseIfOpen(socket_);
    CloseIfOpen(wake_);
    return fail(error, "无法监听发现端口 UDP " + address + ":" + std::to_string(port) + "：" + reason);
  }
  // Set before the thread starts, since the thread reads both without a lock.
  hostname_ = std::move(hostname);
  httpPort_ = httpPort;
  thread_ = std::thread([this] { Answer(); });
  return true;
}

void DiscoveryResponder::Stop() {
  // True both before a start and after an earlier Stop, so the destructor may call this again.
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) std::perror("lum-photo-server: eventfd");
  thread_.join();
  // The descriptors are closed only after the join, as the thread polls them until then.
  CloseIfOpen(socket_);
  CloseIfOpen(wake_);
}

void DiscoveryResponder::Answer() const {
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("lum-photo-server: poll");
      return;
    }
    // Checked before the socket, so that a stream of queries cannot delay stopping.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // One byte more than the query, so that a longer datagram shows.
    char datagram[kQuery.size() + 1];
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    // On Linux poll can report a datagram that is then dropped, for instance for a bad checksum. A
    // blocking read would then hang and Stop would wait in join; here it gives -1 and the loop
    // goes on.
    const ssize_t n = recvfrom(socket_, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // A 13-byte "ZET-DISCOVER!" gives n = 13, not 12, and is ignored, as is anything longer, cut
    // to 13.
    if (n != static_cast<ssize_t>(kQuery.size()) || std::string_view(datagram, kQuery.size()) != kQuery) continue;
    const std::string reply = DiscoveryReply(hostname_, httpPort_);
    // A lost reply is what UDP allows; the client asks again.
    sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&sender), senderSize);
  }
}

}  // namespace lum::server
