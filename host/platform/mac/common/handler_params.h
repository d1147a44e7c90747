#pragma once

#include <string>

namespace lum {
class Json;
}

namespace lum::mac {

// The `path` member of a handler's parameters, used unchanged (not expanded,
// not made absolute, not normalised); it lives as long as `params`. Any other
// kind reads as empty; an empty path throws std::runtime_error "路径不能为空".
const std::string& RequirePath(const Json& params);

}  // namespace lum::mac
