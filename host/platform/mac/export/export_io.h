#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_units.h"

namespace lum::mac {

// The two writes of an export, shared by export_selected_photos and the
// export tasks. Both create the target's folder and leave an existing target
// untouched until the new content is complete, then replace it; a failure
// leaves nothing behind. Failures are worded for the user in `error`
// (disk-full ones with the advice to free space); nothing throws. Any thread.

// The most bytes a photo from the photo server may have: about twice the
// largest single camera file of today (an uncompressed 16-bit TIFF from a
// 150 MP back takes some 900 MB, its RAW some 300 MB). A body that never
// ends stops there instead of filling the disk for the whole 300 s.
inline constexpr std::uint64_t kMaxServerPhotoBytes = 2 * kGiB;

// Where an export reads its photos from: the photo server that answers
// "zet-photo://" references, its bearer token, the most bytes one photo
// may have, and what may end a download under way (see
// TaskRun::TransferStop; none: it runs to its end or its time limit).
struct PhotoServerAccess {
  PhotoServerAccess(std::string serverUrl, std::string bearerToken)
      : url(std::move(serverUrl)), token(std::move(bearerToken)) {}

  std::string url;
  std::string token;
  std::uint64_t maxPhotoBytes = kMaxServerPhotoBytes;
  std::function<bool()> stop;
};

// What one export may touch besides its target folder. A local photo is
// read only from inside the folders the person granted (the session roots as
// the export began); no photo is written into the cache root.
struct ExportLimits {
  std::vector<std::string> readableRoots;
  std::filesystem::path cacheRoot;
};

// Copies the photo `source` (a local file, or a "zet-photo://" reference
// streamed from the photo server within 300 s; a text answer is no photo)
// to `target`; `size` gets the number of bytes written. The target's folder (its product folder) must be
// neither a link nor inside the cache root.
bool ExportPhoto(const std::string& source, const PhotoServerAccess& server, const ExportLimits& limits,
                 const std::filesystem::path& target, std::uint64_t* size, std::string* error);

// True when `path` (relative ones from the working folder) is the cache
// root or lies inside it, links resolved.
bool IsInsideCacheRoot(const std::filesystem::path& cacheRoot, const std::filesystem::path& path);

// Writes `bytes` as the whole content of `target`.
bool WriteBytes(const std::filesystem::path& target, std::string_view bytes, std::string* error);

}  // namespace lum::mac
