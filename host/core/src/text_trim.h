#pragma once

#include <string_view>

namespace lum {

// `text` without leading and trailing spaces, tabs, carriage returns and
// line feeds (exactly these four bytes). A view into `text`.
std::string_view trimBlank(std::string_view text);

}  // namespace lum
