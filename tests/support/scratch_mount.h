#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "temp_dir.h"

namespace lum::test {

// A small tmpfs on a fresh temporary directory, mounted inside a mount
// namespace private to the calling thread (entered on first use, with every
// mount made private), so the mount is never visible outside this process and
// dies with it at the latest. Unmounted when destroyed.
class ScratchTmpfs {
 public:
  // Null when mounting is not permitted here; `why` then says why.
  static std::unique_ptr<ScratchTmpfs> Mount(std::uint64_t sizeBytes, bool readOnly, std::string* why);
  ~ScratchTmpfs();
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  ScratchTmpfs() = default;
  TempDir dir_;
  bool mounted_ = false;
};

// Declares `var`, a mounted ScratchTmpfs, or skips the test with the reason.
#define LUM_MOUNT_TMPFS_OR_SKIP(var, sizeBytes, readOnly)                                  \
  std::string var##Why;                                                                    \
  const auto var = ::lum::test::ScratchTmpfs::Mount(sizeBytes, readOnly, &var##Why);       \
  if (!var) GTEST_SKIP() << "mounting is not permitted here: " << var##Why

// Writes a file into `dir` until the file system refuses more bytes.
void fillFileSystem(const std::filesystem::path& dir);

}  // namespace lum::test
