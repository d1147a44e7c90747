/*
 * Starts the lum-selection program as a child process and judges it from outside: by its log
 * output, its wait status and the files it leaves. start() runs the built binary and collects its
 * output in a named file under files_. Tests wait for a log line before they signal the program or
 * start another one, because that line is their only sign of how far it has got.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crash_log.h"
#include "paths.h"
#include "temp_dir.h"

namespace lum::mac::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppProcessTest : public ::testing::Test {
 protected:
  Child start(const std::vector<std::string>& arguments, const std::string& name,
              std::vector<std::string> env = {}) {
    std::vector<std::string> argv{LUM_SELECTION_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // GLib drops a domain's debug messages unless this variable names it, and the tests match on
    // the log.
    env.push_back("G_MESSAGES_DEBUG=lum-selection");
    return Child(argv, env, files_.path() / name);
  }

  lum::test::TempHome home_;
  lum::test::TempDir files_;
};

TEST_F(AppProcessTest, StartsLoadsThePageAndQuitsCleanly) {
  Child app = start({}, "app.log");
  ASSERT_TRUE(app.waitForOutput("页面已加载：lum://app/")) << app.output();
  EXPECT_NE(app.output().find("缓存根已登记：" + lum::defaultCacheDir().string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(lum::defaultCacheDir()));
  // Sent only after the page has loaded. A clean quit means a normal exit with code 0, not death
  // by the signal.
  kill(app.pid(), SIGTERM);
  const int status = app.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.output();
}

TEST_F(AppProcessTest, WithoutTheBundledPageItShowsItsOwnNotice) {
  // A copy of the binary whose resource folder has no page.
  const fs::path binary = files_.makeDir("bin") / "lum-selection";
  // The copy sits in bin/ beside an empty share/lum-selection/web, and the path in the expected
  // message shows that the page is looked up relative to the executable.
  fs::copy_file(LUM_SELECTION_BINARY, binary);
  files_.makeDir("share/lum-selection/web");
  Child app({binary.string()}, {"G_MESSAGES_DEBUG=lum-selection"}, files_.path() / "missing.log");
  ASSERT_TRUE(app.waitForOutput("页面已加载：about:blank")) << app.output();
  EXPECT_NE(app.output().find("包内缺少 Resources/web/selection.html：" +
                              (files_.path() / "share/lum-selection/web/selection.html").string()),
            std::string::npos)
      << app.output();
  EXPECT_EQ(app.output().find("加载包内页面"), std::string::npos);
}

TEST_F(AppProcessTest, CrashTestLeavesItsRecordAndSignalNote) {
  Child app = start({"--crash-test"}, "crash.log");
  const int status = app.waitForExit();
  // An uncaught exception ends in std::terminate, which aborts, so the child dies by SIGABRT
  // instead of exiting.
  ASSERT_TRUE(WIFSIGNALED(status)) << status << app.output();
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const fs::path logs = lum::logsDir();
  const std::string record =
      lum::test::readFile(logs / crashFileName(CrashLog::dayStamp(std::time(nullptr))));
  EXPECT_NE(record.find("] 未捕获异常\nname: std::logic_error\nreason: 冒烟：故意抛出的未捕获异常\nstack:\n"),
            std::string::npos)
      << record;
  // The whole file is compared, so it must hold this one line and nothing else; with SIGABRT as 6
  // it begins "lum: signal 6".
  EXPECT_EQ(lum::test::readFile(logs / "crash-signal.log"),
            "lum: signal " + std::to_string(SIGABRT) + " (see macOS crash report)\n");
}

TEST_F(AppProcessTest, ASecondStartBringsTheFirstForwardAndQuits) {
  const fs::path bus = files_.path() / "bus";
  // A private bus keeps instances in the user's own session out of the test. --nofork keeps the
  // daemon in the process that Child started.
  Child daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()}, {},
               files_.path() / "dbus.log");
  // Waits up to 100 * 50 ms = 5 s for the socket, since clients cannot connect before it exists.
  for (int i = 0; i < 100 && !fs::exists(bus); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(bus)) << daemon.output();
  const std::string address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string();

  Child first = start({}, "first.log", {address});
  // The first must be up before the second starts, or it would be open which of them finds the
  // other.
  ASSERT_TRUE(first.waitForOutput("页面已加载：lum://app/")) << first.output();
  Child second = start({}, "second.log", {address});
  const int status = second.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
  EXPECT_NE(second.output().find("已有实例在运行（pid " + std::to_string(first.pid()) + "），聚焦并退出"),
            std::string::npos)
      << second.output();
  EXPECT_FALSE(first.hasExited());

  // A command-line run does not ask for the single instance.
  Child crash = start({"--crash-test"}, "crash.log", {address});
  EXPECT_TRUE(crash.waitForOutput("加载包内页面：lum://app/")) << crash.output();

  kill(first.pid(), SIGTERM);
  // A raw wait status of 0 already means a normal exit with code 0.
  EXPECT_EQ(first.waitForExit(), 0) << first.output();
}

}  // namespace
}  // namespace lum::mac::test
