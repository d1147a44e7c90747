#pragma once

#include <string_view>

namespace lum {

// A copy of `text` from the C allocator with a NUL after it, for answers
// that cross the C interface (freed with lum_host_free); null when out of
// memory.
char* duplicateForC(std::string_view text) noexcept;

}  // namespace lum
