#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cache.h"
#include "command_dispatcher.h"
#include "opener.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PATH holds only a stand-in "xdg-open" that records its arguments, one a
// line, so nothing is opened on the machine.
class OpenerTest : public ::testing::Test {
 protected:
  OpenerTest() : path_("PATH", bin_.path().string()) {
    const fs::path script = bin_.writeFile("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\"\n"
                                                       "/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // The recorded arguments, once the stand-in has run.
  std::string recordedArguments() const {
    const fs::path args = bin_.path() / "xdg-open.args";
    for (int i = 0; i < 500 && !fs::exists(args); ++i) std::this_thread::sleep_for(10ms);
    return test::readFile(args);
  }

  static int zombieChildren() {
    int zombies = 0;
    const std::string self = std::to_string(getpid());
    for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
      std::ifstream stat(process.path() / "stat");
      std::string pid, name, state, parent;
      // The name stands in parentheses without spaces for a shell.
      if (stat >> pid >> name >> state >> parent && parent == self && state == "Z") ++zombies;
    }
    return zombies;
  }

  test::TempDir bin_;
  test::ScopedEnv path_;
};

TEST_F(OpenerTest, StartsTheOpenerWithThePathAsItsOnlyArgumentAndReapsIt) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(OpenInFileManager((dir.path() / "a b;$(true)").string(), &error)) << error;
  EXPECT_EQ(recordedArguments(), (dir.path() / "a b;$(true)").string() + "\n");
  int zombies = 1;
  for (int i = 0; i < 500 && (zombies = zombieChildren()) > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(zombies, 0);
}

TEST_F(OpenerTest, APathThatLooksLikeAnOptionIsNotReadAsOne) {
  ASSERT_TRUE(OpenInFileManager("--help", nullptr));
  EXPECT_EQ(recordedArguments(), "./--help\n");
}

TEST_F(OpenerTest, OpenRootDirCreatesTheRootAndReportsLaunchFailures) {
  test::TempDir dir;
  const fs::path root = dir.path() / "nested" / "photo-cache";
  CommandDispatcher dispatcher;
  RegisterCache(dispatcher, root);
  EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"), "null");
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(recordedArguments(), root.string() + "\n");

  fs::remove(bin_.path() / "xdg-open");
  EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"打开缓存目录失败 ')" + root.string() +
                R"('：No such file or directory"}})");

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
