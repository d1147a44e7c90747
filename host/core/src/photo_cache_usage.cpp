#include "photo_cache_usage.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "byte_units.h"
#include "photo_cache.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// Longer retentions count as this one: the file clock cannot reach further
// back than about 140 years from now.
constexpr int kMaxRetentionDays = 36500;

struct OrderDirInfo {
  fs::path path;
  std::uint64_t sizeBytes = 0;
  fs::file_time_type lastWriteTime;
};

// The entry's own type as listed (no stat): links are neither files nor
// directories here.
bool isPlainDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return !entry.is_symlink(error) && entry.is_directory(error);
}

bool isPlainFile(const fs::directory_entry& entry) {
  std::error_code error;
  return !entry.is_symlink(error) && entry.is_regular_file(error);
}

// Calls `visit` for each plain subdirectory of `dir`; a listing error ends
// the listing.
template <typename Visit>
void forEachSubdirectory(const fs::path& dir, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (isPlainDirectory(*it)) visit(*it);
  }
}

// Sums the sizes of the plain files below `dir` and calls `direct` for each
// entry directly inside it, in one walk with one stat per file. A listing
// error ends the walk; a path that cannot be listed as a directory sums 0.
template <typename Direct>
std::uint64_t walkFileSizes(const fs::path& dir, Direct direct) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it.depth() == 0) direct(*it);
    if (!isPlainFile(*it)) continue;
    std::error_code sizeError;
    const std::uintmax_t size = it->file_size(sizeError);
    if (!sizeError) total += size;
  }
  return total;
}

// Its size, and the latest modification time of the directory and of the
// entries directly inside it (unreadable times are passed over).
OrderDirInfo scanOrderDir(const fs::path& dir) {
  std::error_code error;
  OrderDirInfo info{dir, 0, fs::last_write_time(dir, error)};
  // An unreadable time counts as the Unix epoch: the oldest there is.
  if (error) info.lastWriteTime = std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point());
  info.sizeBytes = walkFileSizes(dir, [&info](const fs::directory_entry& entry) {
    std::error_code timeError;
    const fs::file_time_type time = entry.last_write_time(timeError);
    if (!timeError) info.lastWriteTime = std::max(info.lastWriteTime, time);
  });
  return info;
}

// Calls `visit` with the path of each order directory: the plain
// subdirectories of the tenant directories, the reserved folder left out.
template <typename Visit>
void forEachOrderDir(const fs::path& root, Visit visit) {
  std::error_code error;
  if (!fs::is_directory(root, error)) return;
  forEachSubdirectory(root, [&visit](const fs::directory_entry& tenant) {
    if (tenant.path().filename() == kReservedCacheDirName) return;
    forEachSubdirectory(tenant.path(), [&visit](const fs::directory_entry& order) { visit(order.path()); });
  });
}

std::vector<OrderDirInfo> collectOrderDirs(const fs::path& root) {
  std::vector<OrderDirInfo> dirs;
  forEachOrderDir(root, [&dirs](const fs::path& dir) { dirs.push_back(scanOrderDir(dir)); });
  return dirs;
}

// True when the deletion removed something and reported no error; a kept
// directory is left alone.
bool deleteOrderDir(const fs::path& root, const fs::path& dir, std::span<const fs::path> keep) {
  const fs::path normal = dir.lexically_normal();
  const auto isKept = [&normal](const fs::path& kept) { return kept.lexically_normal() == normal; };
  if (std::any_of(keep.begin(), keep.end(), isKept)) return false;
  std::error_code error;
  const std::uintmax_t removed = removeOrderDir(root, dir, error);
  return !error && removed > 0;
}

std::string CleanupMessage(int expired, int enforced, std::uint64_t freedBytes) {
  if (expired == 0 && enforced == 0) return "缓存用量正常，无需清理";
  std::string message;
  if (expired > 0) message += "清理 " + std::to_string(expired) + " 个过期缓存";
  if (enforced > 0) {
    if (!message.empty()) message += "，";
    message += "清理 " + std::to_string(enforced) + " 个超量缓存";
  }
  return message + "，共释放 " + std::to_string(freedBytes / kMiB) + " MB";
}

void removeExpired(const fs::path& root, const std::vector<OrderDirInfo>& dirs, int retentionDays,
                   std::span<const fs::path> keep, CacheCleanupResult& result) {
  const fs::file_time_type cutoff =
      fs::file_time_type::clock::now() - std::chrono::days(std::min(retentionDays, kMaxRetentionDays));
  for (const OrderDirInfo& dir : dirs) {
    if (dir.lastWriteTime < cutoff && deleteOrderDir(root, dir.path, keep)) {
      ++result.expiredCount;
      result.freedBytes += dir.sizeBytes;
    }
  }
}

}  // namespace

std::uint64_t dirSize(const fs::path& dir) {
  return walkFileSizes(dir, [](const fs::directory_entry&) {});
}

CacheUsage calculateCacheUsage(const fs::path& root) {
  // Sizes only: the times that cleanup needs would cost a stat per entry more.
  CacheUsage usage;
  forEachOrderDir(root, [&usage](const fs::path& dir) {
    usage.totalBytes += dirSize(dir);
    ++usage.orderCount;
  });
  return usage;
}

CacheCleanupResult autoCleanupCacheBytes(const fs::path& root, std::uint64_t maxBytes, int retentionDays,
                                         std::span<const fs::path> keep) {
  CacheCleanupResult result;
  if (retentionDays > 0) removeExpired(root, collectOrderDirs(root), retentionDays, keep, result);
  if (maxBytes != 0) {
    const CacheCleanupResult enforced = enforceCacheSizeLimit(root, maxBytes, keep);
    result.sizeEnforcedCount = enforced.sizeEnforcedCount;
    result.freedBytes += enforced.freedBytes;
  }
  result.message = CleanupMessage(result.expiredCount, result.sizeEnforcedCount, result.freedBytes);
  return result;
}

CacheCleanupResult enforceCacheSizeLimit(const fs::path& root, std::uint64_t maxBytes,
                                         std::span<const fs::path> keep) {
  std::vector<OrderDirInfo> dirs = collectOrderDirs(root);
  std::uint64_t total = 0;
  for (const OrderDirInfo& dir : dirs) total += dir.sizeBytes;
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const OrderDirInfo& a, const OrderDirInfo& b) { return a.lastWriteTime < b.lastWriteTime; });
  CacheCleanupResult result;
  for (const OrderDirInfo& dir : dirs) {
    if (maxBytes >= total) break;
    if (!deleteOrderDir(root, dir.path, keep)) continue;
    total -= std::min(total, dir.sizeBytes);
    result.freedBytes += dir.sizeBytes;
    ++result.sizeEnforcedCount;
  }
  result.message = CleanupMessage(0, result.sizeEnforcedCount, result.freedBytes);
  return result;
}

CacheCleanupResult autoCleanupCache(const fs::path& root, int maxGb, int retentionDays,
                                    std::span<const fs::path> keep) {
  const std::uint64_t maxBytes = maxGb > 0 ? static_cast<std::uint64_t>(maxGb) * kGiB : 0;
  return autoCleanupCacheBytes(root, maxBytes, retentionDays, keep);
}

}  // namespace lum
