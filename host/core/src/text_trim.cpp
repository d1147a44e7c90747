/*
 * Cuts a view down to the span from its first to its last non-blank byte.
 */
#include "text_trim.h"

namespace lum {

std::string_view trimBlank(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace lum
