#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lum::mac {

// The two writes of an export, shared by export_selected_photos and the
// export tasks. Both create the target's folder and leave an existing target
// untouched until the new content is complete, then replace it; a failure
// leaves nothing behind. Failures are worded for the user in `error`
// (disk-full ones with the advice to free space); nothing throws. Any thread.

// Where an export reads its photos from: the photo server that answers
// "zet-photo://" references, and its bearer token.
struct PhotoServerAccess {
  std::string url;
  std::string token;
};

// What one export may touch besides its target folder. A local photo is
// read only from inside the folders the person granted (the session roots as
// the export began); no photo is written into the cache root.
struct ExportLimits {
  std::vector<std::string> readableRoots;
  std::filesystem::path cacheRoot;
};

// Copies the photo `source` (a local file, or a "zet-photo://" reference
// fetched from the photo server within 300 s) to `target`; `size` gets the
// number of bytes written. The target's folder (its product folder) must be
// neither a link nor inside the cache root.
bool ExportPhoto(const std::string& source, const PhotoServerAccess& server, const ExportLimits& limits,
                 const std::filesystem::path& target, std::uint64_t* size, std::string* error);

// True when `path` (relative ones from the working folder) is the cache
// root or lies inside it, links resolved.
bool IsInsideCacheRoot(const std::filesystem::path& cacheRoot, const std::filesystem::path& path);

// Writes `bytes` as the whole content of `target`.
bool WriteBytes(const std::filesystem::path& target, std::string_view bytes, std::string* error);

}  // namespace lum::mac
