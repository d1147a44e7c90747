/*
 * Checks that replacing a file leaves either the old content or the whole new one, with no
 * temporary file remaining. The failures tried are a missing folder, a full disk and an object
 * destroyed before it commits.
 */
#include "replacing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "byte_units.h"
#include "scratch_mount.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// Counts the direct entries, so a leftover beside the target would give 2 instead of 1.
std::size_t entriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplacingFile, ANewContentReplacesTheOldWholeAndLeavesNothingElse) {
  test::TempDir dir;
  const fs::path file = dir.writeFile("index.json", "old");
  EXPECT_TRUE(replaceFileContents(file, "new content"));
  EXPECT_EQ(test::readFile(file), "new content");
  EXPECT_EQ(entriesIn(dir.path()), 1u);
  EXPECT_FALSE(replaceFileContents(dir.path() / "no-such-folder" / "x", "y"));
}

TEST(ReplacingFile, AFullDiskKeepsTheOldContent) {
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 64 * kKiB, false);
  const fs::path file = disk->path() / "config.json";
  ASSERT_TRUE(replaceFileContents(file, "old"));
  // 128 KiB cannot fit on a 64 KiB disk, so the write has to fail.
  EXPECT_FALSE(replaceFileContents(file, std::string(128 * kKiB, 'x')));
  EXPECT_EQ(test::readFile(file), "old");
  EXPECT_EQ(entriesIn(disk->path()), 1u) << "no temporary file is left behind";
}

TEST(ReplacingFile, AnUncommittedFileNeverTakesTheTargetsPlace) {
  test::TempDir dir;
  const fs::path file = dir.writeFile("photo.jpg", "old");
  {
    ReplacingFile replacing(file);
    std::error_code error;
    ASSERT_TRUE(replacing.Open(&error)) << error.message();
    ASSERT_TRUE(replacing.Write("half", &error));
  }
  // The block above ended without a commit, so destroying the object must discard the half-written
  // data.
  EXPECT_EQ(test::readFile(file), "old");
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace lum
