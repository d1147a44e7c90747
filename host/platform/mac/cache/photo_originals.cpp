#include "cache/photo_originals.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cache/cached_photo.h"
#include "cache/photo_download.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_cache_status.h"
#include "photo_http.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

struct KeptOriginal {
  fs::path path;
  fs::file_time_type usedAt;
  std::uint64_t size = 0;
};

// The regular files of `folder`, used least recently first.
std::vector<KeptOriginal> KeptOriginals(const fs::path& folder) {
  std::vector<KeptOriginal> kept;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
    const auto usedAt = it->last_write_time(statError);
    const auto size = it->file_size(statError);
    if (!statError) kept.push_back({it->path(), usedAt, size});
  }
  std::sort(kept.begin(), kept.end(), [](const KeptOriginal& a, const KeptOriginal& b) { return a.usedAt < b.usedAt; });
  return kept;
}

// Drops the least recently used originals beside `answered` until the
// folder is within the line's bounds.
void TrimOriginals(const fs::path& answered) {
  std::vector<KeptOriginal> kept = KeptOriginals(answered.parent_path());
  std::uint64_t bytes = 0;
  for (const KeptOriginal& original : kept) bytes += original.size;
  std::size_t count = kept.size();
  for (const KeptOriginal& original : kept) {
    if (count <= kMaxOriginalsPerLine && bytes <= kMaxOriginalsBytesPerLine) return;
    if (original.path == answered) continue;
    std::error_code ignored;  // one that vanished meanwhile is gone as wanted
    fs::remove(original.path, ignored);
    count -= 1;
    bytes -= original.size;
  }
}

// True when `path` is a file of the size the index gives; it then counts
// as used now.
bool IsKeptWhole(const fs::path& path, std::int64_t indexedSize) {
  std::error_code error;
  if (indexedSize <= 0 || !fs::is_regular_file(path, error)) return false;
  if (fs::file_size(path, error) != static_cast<std::uint64_t>(indexedSize) || error) return false;
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return true;
}

void Download(const Json& payload, const std::string& photoId, const fs::path& destination) {
  const std::string serverUrl = payload["serverUrl"].asString();
  if (serverUrl.empty()) throw std::runtime_error("读取原图需要照片服务端地址，请先在“连接设置”里连接照片服务端");
  PhotoHttpClient client;
  CacheManifestPhoto photo;
  photo.photoId = photoId;
  const PhotoDownload download =
      DownloadPhotoFile(client, serverUrl, payload["serverToken"].asString(), photo, "original", destination, {});
  if (!download.stored) throw std::runtime_error(download.error);
}

// A line cleared while its original was on its way has no index any more:
// the download, which made its folders again, must not bring the line back.
void DropIfLineCleared(const fs::path& original, const fs::path& orderDir) {
  std::error_code error;
  if (fs::exists(cacheIndexPath(orderDir), error)) return;
  fs::remove(original, error);
  // Only folders left empty go; a cache task filling the line anew keeps it.
  fs::remove(original.parent_path(), error);
  fs::remove(orderDir, error);
  throw std::runtime_error(std::string(kNotCachedMessage));
}

// A folder that is a link would carry the downloads, and the trimming of
// the oldest files, wherever it points.
void RefuseLinkedFolder(const fs::path& folder) {
  std::error_code ignored;
  if (fs::is_symlink(folder, ignored)) {
    throw std::runtime_error("拒绝使用链接的原图目录 '" + folder.string() + "'，请清除该订单行的缓存后重试");
  }
}

}  // namespace

fs::path FetchPhotoOriginal(const Json& payload, const fs::path& cacheRoot) {
  const CachedPhoto photo = FindCachedPhoto(payload, cacheRoot);
  // The preview's local name is already safe and unique within the line,
  // whatever the photo's id holds.
  const fs::path preview = CachedFileOf(photo, photo.entry.localPreviewPath);
  const fs::path original = photo.orderDir / "originals" / preview.filename();
  RefuseLinkedFolder(original.parent_path());
  if (!IsKeptWhole(original, photo.entry.fileSize)) {
    Download(payload, photo.entry.photoId, original);
    DropIfLineCleared(original, photo.orderDir);
  }
  TrimOriginals(original);
  return original;
}

}  // namespace lum::mac
