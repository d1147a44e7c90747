#pragma once

#include <string_view>

namespace lum::mac {

// True when `text` is well-formed UTF-8 without NUL bytes (no overlong forms,
// no surrogates, nothing above U+10FFFF): what the desktop needs of a path.
bool IsValidUtf8(std::string_view text);

}  // namespace lum::mac
