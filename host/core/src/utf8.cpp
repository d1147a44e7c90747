#include "utf8.h"

namespace lum {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence starting with `lead`, and the range its second
// byte must fall in (which rules out overlong forms, surrogates and values
// above U+10FFFF); 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char low = 0;
  unsigned char high = 0;
  const int length = sequenceLength(static_cast<unsigned char>(text[0]), low, high);
  if (length == 0 || text.size() < static_cast<std::size_t>(length)) return 0;
  if (length > 1) {
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (int k = 2; k < length; ++k) {
      if (!isContinuation(static_cast<unsigned char>(text[k]))) return 0;
    }
  }
  return static_cast<std::size_t>(length);
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace lum
