#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lum {

class Json;

// Layout of the photo cache: root / tenant / order_line_round / with
// "cache-index.json", "preview/" and "thumb/". The top-level directory
// "desktop-carousel" is reserved and never an order-line cache.
inline constexpr std::string_view kReservedCacheDirName = "desktop-carousel";
// The answer for an order line, or a photo, that has no usable cache.
inline constexpr std::string_view kNotCachedMessage = "本机缓存不存在或不完整，请先缓存照片。";

// `text` made safe as one path component: trimmed of blanks, with the bytes
// " * / : < > ? \ | and NUL replaced by "_"; "默认商品" when that leaves
// nothing, "." or "..".
std::string sanitizePathPart(std::string_view text);
// root / tenant / order_line_round, each part sanitised. Touches no file.
std::filesystem::path cacheOrderDir(const std::filesystem::path& root, std::string_view tenantId,
                                    std::string_view orderId, std::string_view orderLineId, int shootRound);
std::filesystem::path cacheIndexPath(const std::filesystem::path& orderDir);
// The integer part of a number of 2 or more; 1 for anything else.
int shootRoundFromJson(const Json& value);

// One cached photo of an index file.
struct PhotoCacheIndexPhoto {
  std::string photoId;
  std::string fileName;
  std::string serverRawUri;
  std::string serverPreviewUri;
  std::string serverThumbUri;
  std::string localPreviewPath;
  std::string localThumbPath;
  std::int64_t fileSize = 0;
  std::string md5;
  std::string updatedAt;

  // True when both local paths name existing regular files; a file-system
  // error counts as "no".
  bool filesExist() const;
};

// The content of one order line's "cache-index.json". The page reads the
// file too (web/js/cached-photos.js, photosFromIndex: each photo's photoId,
// fileName, localThumbPath and localPreviewPath); tests/web/index_contract
// checks it against an index written here.
struct PhotoCacheIndex {
  std::string tenantId;
  std::string orderId;
  std::string orderLineId;
  int shootRound = 1;
  std::string source = "photo-server";
  std::string serverVersion;
  std::string cachedAt;
  std::vector<PhotoCacheIndexPhoto> photos;

  // The file text: members in declaration order, indent 2, no final newline.
  std::string toJson() const;
  // Tolerant of members of the wrong kind (they read as their defaults);
  // fails on unparsable text or a root that is not an object. `out` is
  // replaced only on success; either pointer may be null.
  static bool fromJson(std::string_view text, PhotoCacheIndex* out, std::string* error);
};

// Creates `orderDir` as needed and replaces its index file as a whole (a
// temporary sibling renamed over it), so a crash or a full disk never leaves
// a truncated index behind.
bool writeCacheIndex(const std::filesystem::path& orderDir, const PhotoCacheIndex& index, std::string* error);
// Reads the index of one order line; a file that is missing or cannot be read
// (a directory, a FIFO) fails with the "not cached" message, without waiting.
// Local paths holding NUL read as empty: they name no file.
bool readCacheIndex(const std::filesystem::path& root, std::string_view tenantId, std::string_view orderId,
                    std::string_view orderLineId, int shootRound, PhotoCacheIndex* out, std::string* error);

// Deletes the order directory `orderDir` with everything below it, following
// no links (a link in its place goes, not its target), when it lies below
// `root` once the links of its parents are resolved; otherwise fails with
// EPERM. Nothing there is no error: nor a name too long for the file system
// (nothing can have been cached under it), nor entries that vanish meanwhile
// (another deletion of the same directory). Answers how many entries this
// call removed; on failure sets `error`. Any thread.
std::uintmax_t removeOrderDir(const std::filesystem::path& root, const std::filesystem::path& orderDir,
                              std::error_code& error);

}  // namespace lum
