#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

namespace lum::mac {

// One IPv4 address of an interface that is up.
struct Ipv4Interface {
  std::string address;
  std::string broadcast;  // "" when the system gives none
  bool isLoopback = false;
  bool canBroadcast = false;
};

// Every IPv4 address of every interface that is up, in the system's order;
// empty when the system cannot list them. Any thread.
std::vector<Ipv4Interface> ListIpv4Interfaces();

// True for texts that are no dotted-quad IPv4 address (names, IPv6, other
// spellings of numbers such as "0x7f000001", "2130706433" or "0177.0.0.1",
// all of which can name this machine), and for addresses that never reach a
// photo server on the LAN: 0.…, loopback (127.…), link-local (169.254.…),
// multicast and the reserved block up to 255.255.255.255.
bool IsUnusableHostAddress(std::string_view address);

// Dotted-quad text of `address`.
std::string Ipv4Text(const in_addr& address);

// `text` as a socket address with `port`, or false when it is not a
// dotted-quad IPv4 address (four decimal numbers 0–255 without leading
// zeros, nothing else, no NUL). Never looks anything up.
bool ParseIpv4(std::string_view text, int port, sockaddr_in* address);

}  // namespace lum::mac
