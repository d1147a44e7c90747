#pragma once

#include <string>

namespace lum {
class Json;
}

namespace lum::mac {

// The `path` member of a handler's parameters, used unchanged (not expanded,
// not made absolute, not normalised). Any other kind reads as empty; an empty
// path throws std::runtime_error "路径不能为空".
std::string RequirePath(const Json& params);

}  // namespace lum::mac
