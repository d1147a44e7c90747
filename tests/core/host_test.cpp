/*
 * Checks where a Host finds its configuration and what it does without one. It reads config.json
 * from the directory given, or from Application Support for an empty path, and falls back to
 * defaults if that cannot be done. Each test installs a temporary home first, since the default
 * paths are derived from it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "host.h"
#include "json.h"
#include "paths.h"
#include "temp_dir.h"

namespace lum {
namespace {

TEST(Host, ReadsConfigFromItsDirectory) {
  test::TempHome home;
  test::TempDir base;
  base.writeFile("config.json", R"({"cacheDir":"relative/cache","photoServer":"p"})");
  Host host(base.path());
  EXPECT_EQ(host.cacheDir(), "relative/cache") << "taken as written, not canonicalised";
  EXPECT_EQ(host.config().photoServer, "p");
}

TEST(Host, EmptyDirectoryMeansApplicationSupport) {
  test::TempHome home;
  // With parentheses in place of the braces this line would declare a function, not a Host.
  Host host{std::filesystem::path()};
  // The path functions create nothing themselves, so it is the constructor that made this
  // directory.
  EXPECT_TRUE(std::filesystem::is_directory(appSupportDir()));
  EXPECT_EQ(host.cacheDir(), defaultCacheDir());
  EXPECT_TRUE(host.saveConfig());
  EXPECT_TRUE(std::filesystem::exists(defaultConfigPath()));
}

TEST(Host, UncreatableDirectoryKeepsDefaults) {
  test::TempHome home;
  test::TempDir dir;
  const auto file = dir.writeFile("file");
  // Construction succeeds all the same; the unusable directory shows only when saving.
  Host host(file / "sub");
  EXPECT_EQ(host.cacheDir(), defaultCacheDir());
  EXPECT_FALSE(host.saveConfig());
}

TEST(Host, UnreadableConfigGivesTheDefaults) {
  test::TempHome home;
  test::TempDir base;
  const auto file = base.path() / "config.json";
  // Opening a FIFO for reading normally blocks until a writer comes, so a Host that opened it like
  // a plain file would hang here.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"directory", [&] { std::filesystem::create_directory(file); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    // Clears the entry of the case before; on the first round there is nothing to remove.
    std::filesystem::remove_all(file);
    c.make();
    Host host(base.path());
    EXPECT_EQ(host.cacheDir(), defaultCacheDir()) << c.what;
  }
}

TEST(Host, StartsWithEmptyDispatcherAndRoots) {
  test::TempHome home;
  test::TempDir base;
  Host host(base.path());
  EXPECT_FALSE(host.dispatcher().HasHandler("list_directory"));
  EXPECT_TRUE(host.sessionRoots().Snapshot().empty());
}

}  // namespace
}  // namespace lum
