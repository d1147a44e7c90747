/*
 * Checks free disk space first, then the size limit, and cleans up only when a check falls short.
 * Success is judged by measuring again, not by what a cleanup returns.
 */
#include "cache/cache_room.h"

#include "byte_units.h"
#include "disk_checks.h"
#include "failure.h"
#include "photo_cache_usage.h"
#include "saturating.h"

namespace lum::mac {
namespace {

// When the disk is short, order directories older than this go first.
constexpr int kShortDiskRetentionDays = 30;
constexpr int kSizeLimitPasses = 3;

}  // namespace

bool MakeCacheRoom(const std::filesystem::path& cacheRoot, const CacheLimits& limits, std::uint64_t needed,
                   const std::function<std::vector<std::filesystem::path>()>& inUse, std::string* error) {
  const std::uint64_t limit = limits.sizeLimitGb > 0 ? static_cast<std::uint64_t>(limits.sizeLimitGb) * kGiB : 0;
  // With a limit of 10 GiB and 2 GiB needed, the cache is cut to 8 GiB; a need above the limit
  // gives 0, as the unsigned subtraction would wrap.
  const std::uint64_t target = needed > limit ? 0 : limit - needed;
  std::string spaceError;
  if (!checkFreeDiskSpace(cacheRoot, needed, &spaceError)) {
    // Runs even when the request sets no limits, so a short disk can still cost old directories.
    autoCleanupCache(cacheRoot, 0, kShortDiskRetentionDays, inUse());
    if (limits.SizeLimited()) enforceCacheSizeLimit(cacheRoot, target, inUse());
    if (!checkFreeDiskSpace(cacheRoot, needed, &spaceError)) {
      return fail(error, spaceError + "（已自动清理缓存，仍不足）");
    }
  }
  if (!limits.SizeLimited()) return true;
  for (int pass = 0; pass < kSizeLimitPasses; ++pass) {
    const std::uint64_t usage = calculateCacheUsage(cacheRoot).totalBytes;
    if (saturatingAdd(usage, needed) <= limit) break;
    autoCleanupCache(cacheRoot, 0, limits.retentionDays, inUse());
    enforceCacheSizeLimit(cacheRoot, target, inUse());
    // Usage no lower than before the pass ends the loop early, for instance when what remains is
    // in use.
    if (calculateCacheUsage(cacheRoot).totalBytes >= usage) break;
  }
  const std::uint64_t usage = calculateCacheUsage(cacheRoot).totalBytes;
  if (saturatingAdd(usage, needed) <= limit) return true;
  return fail(error, "磁盘空间不足：当前缓存占用 " + std::to_string(usage / kMiB) + " MB，本次需 " +
                         std::to_string(needed / kMiB) + " MB，上限 " + std::to_string(limits.sizeLimitGb) +
                         " GB，已自动清理但空间仍不够");
}

}  // namespace lum::mac
