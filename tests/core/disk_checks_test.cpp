/*
 * Runs the disk checks against real file systems: tmpfs mounts of a known size and mode give full,
 * tight and read-only volumes, and temporary directories supply files that stand in the way. The
 * checks return a bool and explain a refusal through an optional message pointer. Where a message
 * starts as "untouched", a passing check has to leave it alone, and a later failing one overwrites
 * it. The expected texts are compared in full in most places, so rewording one in the
 * implementation means changing it here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "byte_units.h"
#include "disk_checks.h"
#include "scratch_mount.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// A full volume and a read-only one both end in this text, even where a missing folder would have
// to be created first.
constexpr char kProbeFailed[] = "本地磁盘空间不足，无法开始导入: 写入探针文件失败";

TEST(DiskChecks, RecognisesAndWordsDiskFullTexts) {
  const struct {
    std::string text;
    bool full;
  } cases[] = {
      {"No space left on device", true}, {"Disk Full", true},         {"Disk quota exceeded", true},
      {"write failed: ENOSPC", true},    {"写入失败：磁盘空间不足", true}, {"Permission denied", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDiskFullError(c.text), c.full) << c.text;

  // For a disk-full error the system's own words are dropped and only the caller's context stays;
  // other errors keep their text after a colon.
  EXPECT_EQ(translateDiskError("No space left on device", "创建缓存目录失败"),
            "创建缓存目录失败，磁盘空间不足（请清理本地磁盘后重试）");
  EXPECT_EQ(translateDiskError("Permission denied", "创建缓存目录失败"), "创建缓存目录失败: Permission denied");
  // Translating must not hide the cause: the Chinese text put in place of "ENOSPC" is itself
  // recognised as disk full.
  EXPECT_TRUE(isDiskFullError(translateDiskError("ENOSPC", "x")));
}

TEST(DiskChecks, FreeSpaceOfAnEmptyPathCannotBeRead) {
  std::string message;
  EXPECT_FALSE(checkFreeDiskSpace("", 0, &message));
  // A search from the back limited to position 0 can match only at the start, so the prefix is
  // fixed and the system's reason after it is left open.
  EXPECT_EQ(message.rfind("读取磁盘剩余空间失败: ", 0), 0u) << message;
  EXPECT_FALSE(checkFreeDiskSpace("", 0, nullptr));
}

TEST(DiskChecks, FreeSpaceDemandsTheReserveOnTheNearestExistingVolume) {
  LUM_MOUNT_TMPFS_OR_SKIP(small, 4 * kMiB, false);
  std::string message = "untouched";
  // None of the three folders exists, so the space has to be read from the mount above them. A
  // need of 0 still fails, because 4 MB is below the 500 MB reserve.
  EXPECT_FALSE(checkFreeDiskSpace(small->path() / "not" / "yet" / "there", 0, &message));
  EXPECT_EQ(message, "磁盘空间不足：当前剩余 4 MB，本次需 0 MB，另需 500 MB 预留，请清理本地磁盘后重试");
  // Asking for free space must not create the folders asked about.
  EXPECT_FALSE(fs::exists(small->path() / "not"));

  // Exactly the need plus the reserve is enough; one byte more is not.
  LUM_MOUNT_TMPFS_OR_SKIP(roomy, 600 * kMiB, false);
  message = "untouched";
  // 100 MiB needed plus the 500 MiB reserve is exactly the 600 MiB free.
  EXPECT_TRUE(checkFreeDiskSpace(roomy->path() / "a" / "b", 100 * kMiB, &message));
  EXPECT_EQ(message, "untouched");
  // The message shows whole megabytes, so the extra byte that causes the refusal still reads as
  // 100 MB.
  EXPECT_FALSE(checkFreeDiskSpace(roomy->path(), 100 * kMiB + 1, &message));
  EXPECT_EQ(message, "磁盘空间不足：当前剩余 600 MB，本次需 100 MB，另需 500 MB 预留，请清理本地磁盘后重试");
}

TEST(DiskChecks, WritableProbeLeavesNothingBehind) {
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 4 * kMiB, false);
  std::string message = "untouched";
  EXPECT_TRUE(checkDiskWritable(disk->path() / "new" / "folder", &message));
  EXPECT_EQ(message, "untouched");
  // Neither a probe file nor the two folder levels that were missing before may remain.
  EXPECT_TRUE(fs::is_empty(disk->path()));
}

TEST(DiskChecks, WritableProbeNeverTouchesAStoredFile) {
  test::TempDir dir;
  // A photo may bear any name, the probe's own included.
  const fs::path photo = dir.writeFile("cache/.zet-disk-check", "photo");
  EXPECT_TRUE(checkDiskWritable(dir.path() / "cache", nullptr));
  EXPECT_EQ(test::readFile(photo), "photo");
  // One entry means the photo alone is left, with no probe file beside it under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "cache"), fs::directory_iterator()), 1);
}

TEST(DiskChecks, WritableProbeRefusesAFileInTheWay) {
  test::TempDir dir;
  const fs::path file = dir.writeFile("file", "x");
  std::string message;
  // A regular file used as a parent folder makes the system answer "Not a directory", and that
  // reason is passed on after the context.
  EXPECT_FALSE(checkDiskWritable(file / "sub", &message));
  EXPECT_EQ(message, "创建临时目录失败: Not a directory");
  EXPECT_EQ(test::readFile(file), "x");
}

TEST(DiskChecks, WritableProbeFailsOnAFullOrReadOnlyVolume) {
  LUM_MOUNT_TMPFS_OR_SKIP(full, 1 * kMiB, false);
  test::fillFileSystem(full->path());
  std::string message;
  EXPECT_FALSE(checkDiskWritable(full->path(), &message));
  EXPECT_EQ(message, kProbeFailed);
  // A full volume can accept a new name and still refuse its bytes, so a failed probe has to
  // remove its file as well.
  for (const auto& entry : fs::directory_iterator(full->path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".zet-disk-check")) << entry.path();
  }

  LUM_MOUNT_TMPFS_OR_SKIP(readOnly, 1 * kMiB, true);
  message.clear();
  EXPECT_FALSE(checkDiskWritable(readOnly->path() / "sub" / "dir", &message));
  EXPECT_EQ(message, kProbeFailed);
  EXPECT_FALSE(checkDiskWritable(readOnly->path(), nullptr));
}

TEST(DiskChecks, ExportTargetNeedsAWritableFolderWithRoomForThePhotos) {
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 8 * kMiB, false);
  std::string message = "untouched";
  // The 500 MB reserve does not apply to exports: 4 MiB fits on a volume of 8 MiB.
  EXPECT_TRUE(checkExportTarget(disk->path() / "new" / "folder", 4 * kMiB, &message));
  EXPECT_EQ(message, "untouched");
  EXPECT_TRUE(fs::is_empty(disk->path()));
  EXPECT_FALSE(checkExportTarget(disk->path(), 9 * kMiB, &message));
  EXPECT_EQ(message, "导出文件夹所在磁盘空间不足：本次约需 9 MB，只剩 8 MB。请清理磁盘，或换一个导出文件夹");

  test::TempDir dir;
  const fs::path file = dir.writeFile("file", "x");
  LUM_MOUNT_TMPFS_OR_SKIP(readOnly, kMiB, true);
  // A need of 0 rules out lack of space, so the refusals come from the folder itself. Unlike the
  // plain writable check, this one words a blocking file and a read-only disk differently.
  const struct {
    fs::path target;
    std::string reason;
  } refused[] = {{file / "sub", "路径中有一个同名的文件挡住了文件夹"}, {readOnly->path() / "sub", "磁盘是只读的"}};
  for (const auto& c : refused) {
    EXPECT_FALSE(checkExportTarget(c.target, 0, &message));
    EXPECT_EQ(message, "无法写入导出文件夹 '" + c.target.string() + "'：" + c.reason + "。请换一个文件夹，或检查这个文件夹的权限");
  }
}

}  // namespace
}  // namespace lum
