/*
 * Checks the window state file across real runs of the application. Each test prepares the file
 * under a temporary home, lets stateAfterARun start the program, wait for its page and end it with
 * SIGTERM, then looks at the state that was written on the way out.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "desktop/window_state.h"
#include "temp_dir.h"

namespace lum::mac::test {
namespace {

// The application started and quit on the test's display (1280x800, no
// window manager, so no maximising); answers the state it left behind.
std::optional<WindowState> stateAfterARun(const lum::test::TempDir& files) {
  Child app({LUM_SELECTION_BINARY}, {"G_MESSAGES_DEBUG=lum-selection"}, files.path() / "app.log");
  // The debug domain set above lets GLib print the application's debug messages. Waiting for this
  // one keeps the signal from arriving before the page has loaded.
  EXPECT_TRUE(app.waitForOutput("页面已加载：lum://app/")) << app.output();
  kill(app.pid(), SIGTERM);
  const int status = app.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.output();
  return readWindowState(windowStatePath());
}

TEST(WindowStateEngine, SavedPlaceSurvivesARestartAndAnOffScreenOneComesBack) {
  const lum::test::TempHome home;
  const lum::test::TempDir files;
  // The second case shows the clamping: on a 1280 wide display a window 1000 wide can start at x =
  // 280 at most, and y = -900 becomes 0. The size is kept.
  struct Case {
    const char* saved;
    const char* left;
  } cases[] = {
      {R"({"width":900,"height":650,"x":40,"y":30})", R"({"width":900,"height":650,"x":40,"y":30,"maximized":false,"fullscreen":false})"},
      {R"({"width":1000,"height":700,"x":4000,"y":-900})", R"({"width":1000,"height":700,"x":280,"y":0,"maximized":false,"fullscreen":false})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeWindowState(windowStatePath(), *parseWindowState(c.saved)));
    const auto left = stateAfterARun(files);
    ASSERT_TRUE(left) << c.saved;
    EXPECT_EQ(windowStateJson(*left), c.left) << c.saved;
  }
}

TEST(WindowStateEngine, ADamagedFileIsReplacedByTheWindowAsItWas) {
  const lum::test::TempHome home;
  const lum::test::TempDir files;
  const std::filesystem::path file = windowStatePath();
  std::filesystem::create_directories(file.parent_path());
  // The JSON breaks off after the key. The temporary stream closes at the end of this statement,
  // so the text is on disk before the application starts.
  std::ofstream(file) << R"({"width":)";
  const auto left = stateAfterARun(files);
  ASSERT_TRUE(left);
  EXPECT_GE(left->width, 800);
  EXPECT_GE(left->height, 600);
}

}  // namespace
}  // namespace lum::mac::test
