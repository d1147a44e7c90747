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

// True for addresses that never reach a photo server on the LAN: "",
// "0.0.0.0", "255.255.255.255", loopback ("127.…") and link-local
// ("169.254.…").
bool IsUnusableHostAddress(std::string_view address);

// Dotted-quad text of `address`.
std::string Ipv4Text(const in_addr& address);

// `text` as a socket address with `port`, or false when it is not a
// dotted-quad IPv4 address.
bool ParseIpv4(const std::string& text, int port, sockaddr_in* address);

}  // namespace lum::mac
