/*
 * Reads `path` by reference out of the parameters, throwing when it is empty.
 */
#include "common/handler_params.h"

#include <stdexcept>

#include "json.h"

namespace lum::mac {

const std::string& RequirePath(const Json& params) {
  const std::string& path = params["path"].stringValue();
  if (path.empty()) throw std::runtime_error("路径不能为空");
  return path;
}

}  // namespace lum::mac
