#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace lum {
class CommandDispatcher;
class Json;
}  // namespace lum

namespace lum::mac {

class TaskRuntime;

// Registers the cache methods: the root, opening it, usage, cleanup, the
// local state, server status and deletion of order lines, the download
// tasks (run by `runtime`), reading cached images and fetching originals
// for the loupe. Each handler keeps its own copy of `cacheRoot`. Cleanups
// pass over the order directories that tasks lease; deleting an order line
// stops its tasks first.
void RegisterCache(CommandDispatcher& dispatcher, const std::filesystem::path& cacheRoot,
                   const std::shared_ptr<TaskRuntime>& runtime);

// The cached preview (or, for "kind" "thumb", thumbnail) of the payload's
// order line and "photoId". Throws std::runtime_error with the message for
// the user when the order line, the photo or its file is missing.
std::string ResolveCachedImagePath(const Json& payload, const std::filesystem::path& cacheRoot);

}  // namespace lum::mac
