#pragma once

#include <filesystem>
#include <string>

namespace lum {
class CommandDispatcher;
class Json;
}  // namespace lum

namespace lum::mac {

// Registers the cache methods: the root, opening it, usage, cleanup, the
// local state, server status and deletion of order lines, the download
// tasks, and reading cached images. Each handler keeps its own copy of
// `cacheRoot`. Cleanups pass over the order directories that download tasks
// are filling; deleting an order line stops its tasks first.
void RegisterCache(CommandDispatcher& dispatcher, const std::filesystem::path& cacheRoot);

// The cached preview (or, for "kind" "thumb", thumbnail) of the payload's
// order line and "photoId". Throws std::runtime_error with the message for
// the user when the order line, the photo or its file is missing.
std::string ResolveCachedImagePath(const Json& payload, const std::filesystem::path& cacheRoot);

}  // namespace lum::mac
