#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

class TaskSteps;

// The steps of one cache task, for the order line `order` of a cache
// request's `payload`: the manifest and room on the disk first, then the
// preview and thumbnail of each cacheable photo, then the order line's
// index. `inUse` names the order directories cleanups must pass over.
std::unique_ptr<TaskSteps> NewCacheSteps(const Json& order, const Json& payload,
                                         const std::filesystem::path& cacheRoot,
                                         std::function<std::vector<std::filesystem::path>()> inUse);

}  // namespace lum::mac
