#include "network/broadcast_query.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"
#include "network/discovery.h"
#include "network/discovery_reply.h"
#include "network/ipv4.h"
#include "network/socket_wait.h"
#include "network/tcp_probe.h"

namespace lum::mac {
namespace {

constexpr std::string_view kQuery = "ZET-DISCOVER";
constexpr std::size_t kReplyBytes = 2048;
constexpr int kCandidateConnectMs = 800;

UniqueFd OpenQuerySocket() {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!socket.valid() || setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return UniqueFd();
  }
  return socket;
}

void SendQuery(int fd, const std::string& broadcast) {
  sockaddr_in target;
  if (!ParseIpv4(broadcast, kDiscoveryPort, &target)) return;
  sendto(fd, kQuery.data(), kQuery.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

void SendQueries(int fd) {
  for (const Ipv4Interface& entry : ListIpv4Interfaces()) {
    if (!entry.isLoopback && entry.canBroadcast) SendQuery(fd, entry.broadcast);
  }
  SendQuery(fd, "255.255.255.255");
}

bool AcceptsConnection(const std::string& address, int port, int limitMs) {
  const UniqueFd socket(ConnectTcp(address, port, limitMs));
  return socket.valid();
}

// The first usable candidate that accepts a connection: only dotted-quad
// addresses of other machines, since a reply can name this machine in many
// ways and the page hands the person's token to the server it chose. No
// attempt starts or lasts past `end`: a reply listing many silent addresses
// would otherwise hold the discovery for most of a minute.
std::optional<std::string> ChooseAddress(const DiscoveryReply& reply, SteadyClock::time_point end) {
  for (const std::string& candidate : reply.candidates) {
    const int left = MillisecondsUntil(end);
    if (left < 1) break;
    if (IsUnusableHostAddress(candidate)) continue;
    if (AcceptsConnection(candidate, reply.port, std::min(left, kCandidateConnectMs))) return candidate;
  }
  return std::nullopt;
}

bool HasRowWithHostname(const Json::Array& rows, std::string_view hostname) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const Json& row) { return row["hostname"].stringValue() == hostname; });
}

void AddReply(std::string_view datagram, const sockaddr_in& sender, SteadyClock::time_point end, Json::Array* rows) {
  std::optional<DiscoveryReply> reply = ParseDiscoveryReply(datagram, Ipv4Text(sender.sin_addr));
  if (!reply || HasRowWithHostname(*rows, reply->hostname)) return;
  std::optional<std::string> address = ChooseAddress(*reply, end);
  // A reply that found no address leaves no trace: the same server's next
  // reply is tried afresh.
  if (!address || HasRowWithIp(*rows, *address)) return;
  rows->push_back(MakeServerRow(std::move(reply->hostname), std::move(*address), reply->port, false, "broadcast"));
}

}  // namespace

Json::Array QueryByBroadcast(int windowMs) {
  Json::Array rows;
  const UniqueFd socket = OpenQuerySocket();
  if (!socket.valid()) return rows;
  SendQueries(socket.get());
  const auto end = SteadyClock::now() + std::chrono::milliseconds(windowMs);
  char datagram[kReplyBytes];
  pollfd wait{socket.get(), POLLIN, 0};
  while (MillisecondsUntil(end) >= 1 && PollUntil(&wait, 1, end) == 1) {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t size =
        recvfrom(socket.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) break;
    AddReply(std::string_view(datagram, static_cast<std::size_t>(size)), sender, end, &rows);
  }
  return rows;
}

}  // namespace lum::mac
