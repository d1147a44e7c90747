/*
 * Opens directories in the file manager, both by direct call and through a dispatcher command, and
 * checks what the launched program received or which error came back. Successful launches need a
 * live FakeOpener, while the launch failures point PATH at an empty directory. The dispatcher
 * cases use a new dispatcher for each root, because the root is given at registration.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache.h"
#include "command_dispatcher.h"
#include "fake_opener.h"
#include "opener.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

TEST(Opener, PassesThePathAsTheOnlyArgumentAndReapsTheOpener) {
  test::FakeOpener opener;
  // A leading dash gains "./", so "-x" arrives as "./-x" and reads as a path, not an option;
  // "rel/dir" needs no prefix.
  const struct {
    std::string path;
    std::string argument;
  } cases[] = {
      {"/srv/photos/a b", "/srv/photos/a b"},
      {"-x", "./-x"},
      {"--help", "./--help"},
      {"rel/dir", "rel/dir"},
      {"/tmp/a b;$(touch pwned)'\"", "/tmp/a b;$(touch pwned)'\""},
  };
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(OpenInFileManager(c.path, &error)) << error;
    EXPECT_EQ(opener.awaitArguments(), std::vector<std::string>{c.argument}) << c.path;
  }
  // A shell in between would have run the touch and left this file in the working directory.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(test::awaitNoZombieChildren());
}

TEST(Opener, MissingOpenerIsALaunchFailure) {
  test::TempDir emptyDir;
  const test::ScopedEnv path("PATH", emptyDir.path().string());
  std::string error;
  EXPECT_FALSE(OpenInFileManager("/tmp", &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(OpenInFileManager("/tmp", nullptr));
}

TEST(Opener, OpenRootDirCreatesTheRootAndReportsLaunchFailures) {
  test::TempDir dir;
  const fs::path root = dir.path() / "nested" / "photo-cache";
  CommandDispatcher dispatcher;
  RegisterCache(dispatcher, root);
  {
    // The inner scope ends this opener before PATH is replaced below.
    test::FakeOpener opener;
    EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"), "null");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(opener.awaitArguments(), std::vector<std::string>{root.string()});
  }

  const test::ScopedEnv noOpener("PATH", dir.makeDir("empty-bin").string());
  EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"打开缓存目录失败 ')" + root.string() +
                R"('：No such file or directory"}})");

  // The parent is a regular file, so creating the directory fails before any launch.
  const fs::path blocked = dir.writeFile("file") / "photo-cache";
  CommandDispatcher blockedDispatcher;
  RegisterCache(blockedDispatcher, blocked);
  EXPECT_EQ(blockedDispatcher.Dispatch("open_photo_cache_root_dir", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"无法创建缓存目录 ')" + blocked.string() +
                R"('：Not a directory"}})");

  const fs::path notUtf8 = dir.path() / "bad\xff";
  CommandDispatcher notUtf8Dispatcher;
  RegisterCache(notUtf8Dispatcher, notUtf8);
  const std::string answer = notUtf8Dispatcher.Dispatch("open_photo_cache_root_dir", "{}");
  EXPECT_NE(answer.find("路径不是合法 UTF-8：" + notUtf8.string()), std::string::npos);
}

}  // namespace
}  // namespace lum::mac
