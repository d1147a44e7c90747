/*
 * Encodes three bytes at a time as four characters and pads an incomplete last group.
 */
#include "base64.h"

#include <algorithm>
#include <cstdint>

namespace lum::mac {

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto byteAt = [bytes](std::size_t i) -> std::uint32_t {
    // Without the cast a byte such as 0xFF could be sign-extended and overwrite its neighbours in
    // the group.
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    const std::uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    // The single byte "M" (0x4D) makes the group 0x4D0000, whose first two sextets are 19 and 16:
    // "TQ==".
    out += count > 1 ? kAlphabet[group >> 6 & 0x3F] : '=';
    out += count > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

}  // namespace lum::mac
