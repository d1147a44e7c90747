#pragma once

#include <cstddef>
#include <string_view>

namespace lum {

// The length (1 to 4) of the well-formed UTF-8 sequence `text` starts with:
// shortest form, no surrogate, nothing above U+10FFFF. 0 when `text` is empty
// or starts with anything else.
std::size_t utf8SequenceLength(std::string_view text);

// True when `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);

}  // namespace lum
