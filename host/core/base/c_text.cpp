/*
 * Hands text to C callers as a malloc block one byte longer: "abc" takes 4 bytes, empty text 1.
 */
#include "c_text.h"

#include <cstdlib>
#include <cstring>

namespace lum {

char* duplicateForC(std::string_view text) noexcept {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace lum
