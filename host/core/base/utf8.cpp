/*
 * Steps through the text one sequence at a time, so empty text counts as valid.
 */
#include "utf8.h"

namespace lum {

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace lum
