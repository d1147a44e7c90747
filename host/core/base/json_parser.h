#pragma once

#include <string>
#include <string_view>

#include "json.h"

namespace lum {

// The parser behind Json::parse: same contract.
Json parseJson(std::string_view text, std::string* error);

}  // namespace lum
