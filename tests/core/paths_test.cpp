/*
 * Checks where the application keeps its files and how directories are made. The path functions
 * only compute locations under HOME; creating them is left to ensureDir.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "paths.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

TEST(Paths, LiveUnderHomeApplicationSupport) {
  test::TempHome home;
  const fs::path support = home.path() / "Library" / "Application Support" / "栗汐选片";
  EXPECT_EQ(appSupportDir(), support);
  EXPECT_EQ(defaultCacheDir(), support / "photo-cache");
  EXPECT_EQ(logsDir(), support / "logs");
  EXPECT_EQ(defaultConfigPath(), support / "config.json");
  EXPECT_FALSE(fs::exists(support)) << "the directory functions create nothing";
}

TEST(Paths, EmptyHomeFallsBackToTheWorkingDirectory) {
  // HOME is set but empty here; without the fallback the paths would begin at no folder at all.
  test::ScopedEnv home("HOME", "");
  EXPECT_EQ(appSupportDir(), fs::current_path() / "Library" / "Application Support" / "栗汐选片");
}

TEST(Paths, EnsureDir) {
  test::TempDir dir;
  const fs::path file = dir.writeFile("file", "keep");
  EXPECT_FALSE(ensureDir(""));
  // A regular file is refused and left as it was, not replaced by a directory.
  EXPECT_FALSE(ensureDir(file));
  EXPECT_EQ(test::readFile(file), "keep");
  EXPECT_FALSE(ensureDir(file / "below"));
  // A directory that is already there counts as success, so callers may repeat the call.
  EXPECT_TRUE(ensureDir(dir.path()));
  EXPECT_TRUE(ensureDir(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
}

}  // namespace
}  // namespace lum
