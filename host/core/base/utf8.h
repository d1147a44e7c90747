#pragma once

#include <cstddef>
#include <string_view>

namespace lum {

// The length (1 to 4) of the well-formed UTF-8 sequence `text` starts with:
// shortest form, no surrogate, nothing above U+10FFFF. 0 when `text` is empty
// or starts with anything else. Inline: the JSON writer calls it for every
// character of text that is not ASCII.
inline std::size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The lead fixes the length and the range of the second byte, which rules
  // out overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// True when `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);

}  // namespace lum
