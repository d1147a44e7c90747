// A reply to the discovery query, from anyone on the LAN: it parses or is
// dropped, and of the addresses it lists only dotted quads of other
// machines are ever tried (anything else could name this machine, whose
// server would then receive the person's token, or wait on a name server).
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "network/discovery_reply.h"
#include "network/ipv4.h"

namespace {

// Four decimal numbers 0-255 without leading zeros, read without the
// system's parser.
bool readDottedQuad(const std::string& text, unsigned parts[4]) {
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) value = value * 10 + (text[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    parts[i] = value;
  }
  return at == text.size();
}

void checkTried(const std::string& candidate) {
  if (lum::mac::IsUnusableHostAddress(candidate)) return;
  unsigned parts[4];
  if (!readDottedQuad(candidate, parts)) std::abort();
  const bool thisMachineOrNoHost = parts[0] == 0 || parts[0] == 127 || parts[0] >= 224 ||
                                   (parts[0] == 169 && parts[1] == 254);
  if (thisMachineOrNoHost) std::abort();
  in_addr parsed;
  char text[INET_ADDRSTRLEN];
  if (inet_pton(AF_INET, candidate.c_str(), &parsed) != 1 ||
      inet_ntop(AF_INET, &parsed, text, sizeof text) == nullptr || candidate != text) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const auto reply = lum::mac::ParseDiscoveryReply(datagram, "10.77.0.2");
  if (!reply) return 0;
  if (reply->hostname.empty() || reply->candidates.empty() || reply->candidates.front() != "10.77.0.2") std::abort();
  for (const std::string& candidate : reply->candidates) checkTried(candidate);
  return 0;
}
