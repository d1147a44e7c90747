#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lum::mac {

// The limits a cache request sets: size in GiB and age in days; 0 or less
// means none. The size is kept only when both are set.
struct CacheLimits {
  int sizeLimitGb = 0;
  int retentionDays = 0;

  bool SizeLimited() const { return sizeLimitGb > 0 && retentionDays > 0; }
};

// Makes room for `needed` bytes under `cacheRoot`: free space on the disk
// and, with a size limit, room within it, dropping expired and then the
// oldest order directories but never those `inUse` names (asked afresh
// before each cleanup). False with the message for the user when there is
// still no room.
bool MakeCacheRoom(const std::filesystem::path& cacheRoot, const CacheLimits& limits, std::uint64_t needed,
                   const std::function<std::vector<std::filesystem::path>()>& inUse, std::string* error);

}  // namespace lum::mac
