/*
 * Lists the machine's IPv4 interfaces and converts between dotted-quad text and socket addresses.
 * The address filter builds on the same strict parser, so whatever that refuses is unusable as a
 * host too.
 */
#include "network/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdint>
#include <memory>

namespace lum::mac {
namespace {

// The null test matters because getifaddrs can return entries without an address.
bool IsIpv4(const sockaddr* address) { return address && address->sa_family == AF_INET; }

std::string SocketAddressText(const sockaddr* address) {
  return Ipv4Text(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
}

}  // namespace

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return {};
  // Frees the whole list on every return; the texts are copied out of it first.
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(first, freeifaddrs);
  std::vector<Ipv4Interface> interfaces;
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    if (!IsIpv4(entry->ifa_addr) || !(entry->ifa_flags & IFF_UP)) continue;
    Ipv4Interface& found = interfaces.emplace_back();
    found.address = SocketAddressText(entry->ifa_addr);
    // The broadcast and the point-to-point destination share this field.
    if (IsIpv4(entry->ifa_broadaddr)) found.broadcast = SocketAddressText(entry->ifa_broadaddr);
    found.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    found.canBroadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
  }
  return interfaces;
}

bool IsUnusableHostAddress(std::string_view address) {
  sockaddr_in parsed;
  if (!ParseIpv4(address, 0, &parsed)) return true;
  const std::uint32_t host = ntohl(parsed.sin_addr.s_addr);
  const std::uint32_t first = host >> 24;
  return first == 0 || first == 127 || first >= 224 || (host >> 16) == 0xA9FE;
}

std::string Ipv4Text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// glibc's inet_pton takes exactly the dotted quad; inet_aton and
// getaddrinfo would also take the other spellings.
bool ParseIpv4(std::string_view text, int port, sockaddr_in* address) {
  *address = {};
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<std::uint16_t>(port));
  if (text.size() >= INET_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return false;
  return inet_pton(AF_INET, std::string(text).c_str(), &address->sin_addr) == 1;
}

}  // namespace lum::mac
