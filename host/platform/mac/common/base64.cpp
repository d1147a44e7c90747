/*
 * Encodes bytes as base64 by looking up two characters at a time in a table built at compile time.
 * EncodeBase64 is AppendBase64 on an empty string; the latter grows the output once, then writes
 * in place.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace lum::mac {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the lookups of a 6-bit table.
using PairTable = std::array<std::array<char, 2>, 4096>;

constexpr PairTable MakePairTable() {
  PairTable table{};
  for (std::size_t bits = 0; bits < table.size(); ++bits) {
    table[bits] = {kAlphabet[bits >> 6], kAlphabet[bits & 0x3F]};
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  AppendBase64(bytes, &out);
  return out;
}

void AppendBase64(std::string_view bytes, std::string* out) {
  const std::size_t start = out->size();
  out->resize(start + Base64Length(bytes.size()));
  // Unsigned, so that bytes from 0x80 up do not sign-extend into the group.
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* dest = out->data() + start;
  std::size_t remaining = bytes.size();
  for (; remaining >= 3; remaining -= 3, in += 3, dest += 4) {
    // "Man" gives 0x4D616E: the halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    const auto& high = kPairs[group >> 12];
    const auto& low = kPairs[group & 0xFFF];
    dest[0] = high[0];
    dest[1] = high[1];
    dest[2] = low[0];
    dest[3] = low[1];
  }
  if (remaining == 0) return;
  // One or two bytes are left, and the missing ones count as zero bits: "M" alone becomes "TQ==".
  const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (remaining == 2 ? std::uint32_t{in[1]} << 8 : 0);
  dest[0] = kAlphabet[group >> 18];
  dest[1] = kAlphabet[(group >> 12) & 0x3F];
  dest[2] = remaining == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
  dest[3] = '=';
}

}  // namespace lum::mac
