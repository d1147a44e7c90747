#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lum::mac {

// What a photo server says in its reply to the discovery query.
struct DiscoveryReply {
  std::string hostname;
  int port = 0;
  // Where it may be reached: the reply's sender first, then the addresses
  // of its `ips`, as they were written (none is checked here).
  std::vector<std::string> candidates;
};

// The reply in `datagram` from the address `sender`: a JSON object with a
// non-empty string `hostname`, a numeric `port` (truncated; the photo
// server's port when missing or of another kind) and `ips`, an array of
// {"ip": text}. Nullopt for anything else. Any thread.
std::optional<DiscoveryReply> ParseDiscoveryReply(std::string_view datagram, const std::string& sender);

}  // namespace lum::mac
