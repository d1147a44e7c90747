#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

struct PhotoCacheIndex;

// One photo as the photo server's manifest lists it. The upload flags are -1
// when the manifest did not say, 0 for no and positive for yes.
struct CacheManifestPhoto {
  std::string photoId;
  std::string fileName;
  std::string rawUri;
  std::string previewUri;
  std::string thumbUri;
  std::string md5;
  std::string updatedAt;
  std::int64_t fileSize = 0;
  int complete = -1;
  int rawUploaded = -1;
  int previewUploaded = -1;
  int thumbUploaded = -1;
};

// True when the manifest says nothing about uploads, marks the photo
// complete, or has all three of its files uploaded.
bool isCacheableManifestPhoto(const CacheManifestPhoto& photo);

enum class CacheStatus : int { None = 0, PartialSuccess = 1, Success = 2, Stale = 3 };

// "none", "partial_success", "success" or "stale"; "none" for any other value.
const char* cacheStatusText(CacheStatus status);

// The local cache of one order line judged against the server. An absent
// optional member is distinct from an empty string.
struct CacheStatusResult {
  CacheStatus status = CacheStatus::None;
  int totalCount = 0;
  int cachedCount = 0;
  std::optional<std::string> serverVersion;
  std::optional<std::string> cachedAt;
  std::string message;
};

// Compares the index (null when there is none) with the manifest when the
// server was reachable, or reports the index alone when it was not.
CacheStatusResult resolveCacheStatus(bool serverReachable, const PhotoCacheIndex* index,
                                     const std::vector<CacheManifestPhoto>& manifestPhotos,
                                     std::string_view serverVersion);

}  // namespace lum
