/*
 * Judges how much of one order line's cache is usable. When the server was reached, the manifest
 * is first reduced to its cacheable photos, and a difference from the index makes the cache stale,
 * whatever files are on disk. Otherwise the index is measured against itself, so staleness cannot
 * be detected. Both ways check the disk for each indexed photo, so equal arguments can give
 * different counts later.
 */
#include "photo_cache_status.h"

#include <algorithm>
#include <iterator>

#include "photo_cache.h"

namespace lum {
namespace {

int countWithFiles(const std::vector<PhotoCacheIndexPhoto>& photos) {
  return static_cast<int>(
      std::count_if(photos.begin(), photos.end(), [](const PhotoCacheIndexPhoto& photo) { return photo.filesExist(); }));
}

// Whether the server still has the photo as cached. Local files deleted
// since are not a change on the server: they only lower the cached count.
bool matchesManifest(const PhotoCacheIndexPhoto& cached, const CacheManifestPhoto& photo) {
  return cached.fileSize == photo.fileSize && cached.md5 == photo.md5 && cached.updatedAt == photo.updatedAt;
}

// The loop walks only the manifest, so the size comparison is what catches photos the server has
// dropped: with a and b indexed and only a cacheable, a matches and only 2 against 1 shows the
// change.
bool isStale(const PhotoCacheIndex& index, const std::vector<CacheManifestPhoto>& cacheable,
             std::string_view serverVersion) {
  if (index.serverVersion != serverVersion) return true;
  if (index.photos.size() != cacheable.size()) return true;
  return std::any_of(cacheable.begin(), cacheable.end(), [&index](const CacheManifestPhoto& photo) {
    const auto cached = std::find_if(index.photos.begin(), index.photos.end(),
                                     [&photo](const PhotoCacheIndexPhoto& p) { return p.photoId == photo.photoId; });
    return cached == index.photos.end() || !matchesManifest(*cached, photo);
  });
}

// Called only when the index is not stale, so both counts refer to equally long lists. Equality is
// tested first, which makes 0 of 0 a Success; 0 of 5 is None and 3 of 5 PartialSuccess.
CacheStatus countedStatus(int cachedCount, int totalCount) {
  if (cachedCount == totalCount) return CacheStatus::Success;
  return cachedCount < 1 ? CacheStatus::None : CacheStatus::PartialSuccess;
}

CacheStatusResult resolveAgainstManifest(const PhotoCacheIndex* index,
                                         const std::vector<CacheManifestPhoto>& manifestPhotos,
                                         std::string_view serverVersion) {
  std::vector<CacheManifestPhoto> cacheable;
  std::copy_if(manifestPhotos.begin(), manifestPhotos.end(), std::back_inserter(cacheable),
               isCacheableManifestPhoto);
  CacheStatusResult result;
  result.totalCount = static_cast<int>(cacheable.size());
  result.serverVersion = std::string(serverVersion);
  // The status stays None and `cachedAt` absent, but `totalCount` already tells how many photos
  // could be cached.
  if (!index) {
    result.message = "未缓存";
    return result;
  }
  result.cachedAt = index->cachedAt;
  result.cachedCount = countWithFiles(index->photos);
  // Stale outranks the counts, though `cachedCount` is still reported with it.
  result.status = isStale(*index, cacheable, serverVersion) ? CacheStatus::Stale
                                                            : countedStatus(result.cachedCount, result.totalCount);
  result.message = cacheStatusText(result.status);
  return result;
}

CacheStatusResult resolveOffline(const PhotoCacheIndex* index) {
  CacheStatusResult result;
  if (!index) {
    result.message = "照片服务端不可达，本机未缓存";
    return result;
  }
  result.serverVersion = index->serverVersion;
  result.cachedAt = index->cachedAt;
  result.totalCount = static_cast<int>(index->photos.size());
  result.cachedCount = countWithFiles(index->photos);
  // An empty index is not complete here, unlike 0 of 0 in countedStatus. None is left to a missing
  // index: one listing 4 photos with no files left is still PartialSuccess.
  const bool complete = result.totalCount > 0 && result.cachedCount == result.totalCount;
  result.status = complete ? CacheStatus::Success : CacheStatus::PartialSuccess;
  result.message = "照片服务端不可达，已返回本机缓存状态";
  return result;
}

}  // namespace

bool isCacheableManifestPhoto(const CacheManifestPhoto& photo) {
  // Once one flag is given, the unknown ones count as not uploaded: raw 1 and preview 1 with thumb
  // -1 is refused unless `complete` is positive.
  const bool saysNothing =
      photo.complete < 0 && photo.rawUploaded < 0 && photo.previewUploaded < 0 && photo.thumbUploaded < 0;
  if (saysNothing || photo.complete > 0) return true;
  return photo.rawUploaded > 0 && photo.previewUploaded > 0 && photo.thumbUploaded > 0;
}

const char* cacheStatusText(CacheStatus status) {
  switch (status) {
    case CacheStatus::PartialSuccess: return "partial_success";
    case CacheStatus::Success: return "success";
    case CacheStatus::Stale: return "stale";
    default: return "none";
  }
}

CacheStatusResult resolveCacheStatus(bool serverReachable, const PhotoCacheIndex* index,
                                     const std::vector<CacheManifestPhoto>& manifestPhotos,
                                     std::string_view serverVersion) {
  return serverReachable ? resolveAgainstManifest(index, manifestPhotos, serverVersion) : resolveOffline(index);
}

}  // namespace lum
