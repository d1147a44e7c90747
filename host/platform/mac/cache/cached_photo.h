#pragma once

#include <filesystem>
#include <string>

#include "photo_cache.h"

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

// One photo of an order line's index, as a request names it.
struct CachedPhoto {
  std::filesystem::path orderDir;
  PhotoCacheIndexPhoto entry;
};

// The index entry of the payload's order line and "photoId". Throws
// std::runtime_error with the message for the user when the line has no
// index or the photo is not in it.
CachedPhoto FindCachedPhoto(const Json& payload, const std::filesystem::path& cacheRoot);

// `path`, a local path of `photo`'s entry, when it names an existing file
// inside the order line's own folder. The index is a file on disk: a path
// it names is never trusted to stay there ("/etc/...", "../"). Throws
// std::runtime_error with the message for the user otherwise.
std::string CachedFileOf(const CachedPhoto& photo, const std::string& path);

}  // namespace lum::mac
