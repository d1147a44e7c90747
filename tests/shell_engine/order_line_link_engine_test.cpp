/*
 * Runs the real application binary as separate processes on a private D-Bus session and watches
 * their logs. The bus daemon starts first, because its printed address goes into the environment
 * of both application starts. The first instance must have loaded its page before a second one is
 * launched with a link; the outcome is then read from the first instance's log.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace lum::mac::test {
namespace {

// A link given to a second start reaches the running instance over the
// single-instance channel (a private session bus); the running instance
// opens a well-formed one and refuses the rest.
TEST(OrderLineLinkEngine, ASecondStartHandsItsLinkToTheRunningInstance) {
  // Declared ahead of the children so that the directories outlive them: locals are destroyed in
  // reverse order.
  const lum::test::TempHome home;
  const lum::test::TempDir files;
  Child daemon({"dbus-daemon", "--session", "--nofork", "--print-address"}, {}, files.path() / "dbus.log");
  ASSERT_TRUE(daemon.waitForOutput("unix:")) << daemon.output();
  const std::string address = daemon.output().substr(0, daemon.output().find('\n'));
  const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "G_MESSAGES_DEBUG=lum-selection"};

  Child first({LUM_SELECTION_BINARY}, env, files.path() / "first.log");
  ASSERT_TRUE(first.waitForOutput("页面已加载：lum://app/")) << first.output();
  // In the second link %2F is an escaped slash, so the order reads "../..", and the slash is
  // outside the permitted characters.
  struct Case {
    const char* link;
    const char* heard;
  } cases[] = {
      {"com.lumixi.selection://open?server=127.0.0.1:8080&order=DEMO-1001&line=L2&round=2",
       "打开链接：订单 DEMO-1001 / 订单行 L2 / 第 2 轮，照片服务端 127.0.0.1:8080"},
      {"com.lumixi.selection://open?server=127.0.0.1:8080&order=..%2F..&line=L2",
       "已拒绝链接：订单号只能含字母、数字、“-”、“_”和“.”"},
  };
  for (const Case& c : cases) {
    Child second({LUM_SELECTION_BINARY, c.link}, env, files.path() / "second.log");
    const int status = second.waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
    // The first log keeps growing over both cases, so each case needs a text of its own to wait
    // for.
    EXPECT_TRUE(first.waitForOutput(c.heard)) << c.link << "\n" << first.output();
  }
  EXPECT_FALSE(first.hasExited());
  kill(first.pid(), SIGTERM);
  // This compares the raw wait status: 0 means a normal exit with code 0, whereas death by an
  // unhandled SIGTERM would give 15.
  EXPECT_EQ(first.waitForExit(), 0) << first.output();
  kill(daemon.pid(), SIGTERM);
}

}  // namespace
}  // namespace lum::mac::test
