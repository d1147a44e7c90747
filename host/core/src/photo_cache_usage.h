#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lum {

// Measuring and shrinking the photo cache, one whole order directory (two
// levels below the root, outside "desktop-carousel") at a time. Nothing here
// fails: unreadable entries count as absent or as 0 bytes, and a directory
// that cannot be deleted stays and is not counted. Every call walks the whole
// tree, so callers keep it off the UI thread.

struct CacheUsage {
  std::uint64_t totalBytes = 0;
  int orderCount = 0;
};

struct CacheCleanupResult {
  int expiredCount = 0;
  int sizeEnforcedCount = 0;
  std::uint64_t freedBytes = 0;
  std::string message;
};

// Bytes of the regular files below `dir`, following no links; 0 when it is
// not a directory.
std::uint64_t dirSize(const std::filesystem::path& dir);
// The bytes and the number of the order directories; files lying directly in
// the root or a tenant directory are not counted.
CacheUsage calculateCacheUsage(const std::filesystem::path& root);
// Deletes the order directories unchanged for more than `retentionDays` (when
// above 0), then the least recently changed ones until the rest fit
// `maxBytes` (when not 0). A directory counts as changed when it or an entry
// directly inside it was modified. The directories in `keep` (those that
// download tasks are filling) count towards the size but are never deleted.
CacheCleanupResult autoCleanupCacheBytes(const std::filesystem::path& root, std::uint64_t maxBytes,
                                         int retentionDays, std::span<const std::filesystem::path> keep = {});
// Deletes the least recently changed order directories outside `keep` until
// the rest fit `maxBytes`.
CacheCleanupResult enforceCacheSizeLimit(const std::filesystem::path& root, std::uint64_t maxBytes,
                                         std::span<const std::filesystem::path> keep = {});
// autoCleanupCacheBytes with the limit in GiB; 0 or less means no size limit.
CacheCleanupResult autoCleanupCache(const std::filesystem::path& root, int maxGb, int retentionDays,
                                    std::span<const std::filesystem::path> keep = {});

}  // namespace lum
