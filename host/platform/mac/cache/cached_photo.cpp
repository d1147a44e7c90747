/*
 * Looks up a photo in an order line's index on disk and checks the paths that index names.
 * FindCachedPhoto comes first, because CachedFileOf judges a path against the `orderDir` it
 * returns. Both report failure by throwing.
 */
#include "cache/cached_photo.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "cache/cache_order_line.h"
#include "json.h"
#include "session_roots.h"

namespace lum::mac {

namespace fs = std::filesystem;

CachedPhoto FindCachedPhoto(const Json& payload, const fs::path& cacheRoot) {
  const CacheOrderLine line = ReadCacheOrderLine(payload, ReadTenantId(payload));
  PhotoCacheIndex index;
  std::string error;
  if (!readCacheIndex(cacheRoot, line.tenantId, line.orderId, line.orderLineId, line.shootRound, &index, &error)) {
    throw std::runtime_error(error);
  }
  const std::string& photoId = payload["photoId"].stringValue();
  const auto photo = std::find_if(index.photos.begin(), index.photos.end(),
                                  [&photoId](const PhotoCacheIndexPhoto& p) { return p.photoId == photoId; });
  if (photo == index.photos.end()) throw std::runtime_error(std::string(kNotCachedMessage));
  // The entry is copied, since `index` ends with this call.
  return {line.OrderDir(cacheRoot), *photo};
}

std::string CachedFileOf(const CachedPhoto& photo, const std::string& path) {
  // An empty path skips this check and fails below as a missing file; a relative one is refused
  // here.
  if (!path.empty() && (!fs::path(path).is_absolute() || !isPathAllowed(photo.orderDir, path))) {
    throw std::runtime_error("缓存索引中的照片路径不在该订单行的缓存目录内 '" + path + "'，请重新缓存");
  }
  std::error_code statError;
  // With an error code, `exists` answers false instead of throwing, so a path that cannot be
  // examined also counts as missing.
  if (path.empty() || !fs::exists(path, statError)) {
    throw std::runtime_error("缓存照片不存在 '" + path + "'");
  }
  return path;
}

}  // namespace lum::mac
