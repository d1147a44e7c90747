/*
 * Checks that a window's size, position and flags survive being written as JSON and read back, and
 * that a saved state is fitted to the monitors present. Reading yields nothing for text or files
 * it cannot use, so a damaged state counts as no state. Placement is tested separately on plain
 * rectangles, with no display needed: it limits the size first by area and minimum, then moves the
 * window inside.
 */
#include "desktop/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace lum::mac {
namespace {

WindowState at(int x, int y, int width, int height) {
  WindowState state;
  state.width = width;
  state.height = height;
  state.position = std::pair{x, y};
  return state;
}

// Leaves out the position when there is none and names only the flags that are set, so comparing
// two of these texts covers the whole state and a mismatch is readable.
std::string describe(const WindowState& state) {
  std::string text = std::to_string(state.width) + "x" + std::to_string(state.height);
  if (state.position) {
    text += "@" + std::to_string(state.position->first) + "," + std::to_string(state.position->second);
  }
  return text + (state.maximized ? " max" : "") + (state.fullscreen ? " full" : "");
}

TEST(WindowState, TextRoundTripsWithAndWithoutPosition) {
  // The negative x has to survive: a monitor left of the primary one has such coordinates.
  WindowState placed = at(-40, 25, 1300, 850);
  placed.maximized = true;
  WindowState unplaced;
  unplaced.width = 900;
  unplaced.height = 700;
  unplaced.fullscreen = true;
  for (const WindowState& state : {placed, unplaced}) {
    EXPECT_EQ(parseWindowState(windowStateJson(state)), state) << describe(state);
  }
}

TEST(WindowState, DamagedTextIsIgnored) {
  // One bad size or coordinate discards everything, including when only half a position is given
  // or y is far out of range. The position is not dropped on its own to save the size.
  const char* damaged[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"height":700})",
      R"({"width":"900","height":700})",
      R"({"width":0,"height":700})",
      R"({"width":-5,"height":700})",
      R"({"width":900.5,"height":700})",
      R"({"width":1e9,"height":700})",
      R"({"width":900,"height":700,"x":10})",
      R"({"width":900,"height":700,"x":10,"y":"20"})",
      R"({"width":900,"height":700,"x":10,"y":99999})",
  };
  for (const char* text : damaged) EXPECT_EQ(parseWindowState(text), std::nullopt) << text;
  // Flags of another kind read as off rather than spoiling the rest.
  const auto lenient = parseWindowState(R"({"width":900,"height":700,"maximized":"yes"})");
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->maximized);
}

TEST(WindowState, FileWrittenWholeAndReadBack) {
  const test::TempDir dir;
  // The support folder does not exist yet, so writing the state has to create it.
  const std::filesystem::path file = dir.path() / "support" / "window-state.json";
  EXPECT_EQ(readWindowState(file), std::nullopt);
  const WindowState state = at(10, 20, 1000, 700);
  ASSERT_TRUE(writeWindowState(file, state));
  EXPECT_EQ(readWindowState(file), state);
  // Text cut off in the middle, as by an interrupted write, reads as nothing saved.
  dir.writeFile("support/window-state.json", R"({"width":10)");
  EXPECT_EQ(readWindowState(file), std::nullopt);
  // A folder where the file should be is a failure, not a crash.
  const std::filesystem::path blocked = dir.makeDir("blocked/window-state.json");
  EXPECT_FALSE(writeWindowState(blocked, state));
  EXPECT_EQ(readWindowState(blocked), std::nullopt);
}

TEST(WindowState, PlacedInsideTheWorkAreaItOverlapsMost) {
  // A 1920x1080 primary with a 32 px panel on top, a 1280x1024 monitor on its right.
  const std::vector<ScreenRect> areas = {{0, 32, 1920, 1048}, {1920, 0, 1280, 1024}};
  // Worked through: the right edge of the second monitor is 1920 + 1280 = 3200, so a window 1000
  // wide goes back to x 2200. At x 1800 it covers 120 px of the primary and 880 of the second, so
  // it moves to 1920. With no overlap the first area is used, and 5000,3000 is pulled back to 1920
  // - 1000 = 920 and 32 + 1048 - 700 = 380.
  struct Case {
    const char* what;
    WindowState saved;
    WindowState placed;
  } cases[] = {
      {"inside stays", at(100, 100, 1200, 800), at(100, 100, 1200, 800)},
      {"under the panel moves down", at(100, 0, 1200, 800), at(100, 32, 1200, 800)},
      {"hanging off the right edge comes back", at(3000, 100, 1000, 800), at(2200, 100, 1000, 800)},
      {"mostly on the second monitor goes there", at(1800, 50, 1000, 700), at(1920, 50, 1000, 700)},
      {"unplugged monitor: the primary", at(5000, 3000, 1000, 700), at(920, 380, 1000, 700)},
      {"far up-left: the primary's corner", at(-9000, -9000, 1000, 700), at(0, 32, 1000, 700)},
      {"too large shrinks to the area", at(-50, 0, 2500, 1400), at(0, 32, 1920, 1048)},
      {"too small grows to the minimum", at(100, 100, 300, 200), at(100, 100, 800, 600)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(placeOnScreen(c.saved, areas, 800, 600)), describe(c.placed)) << c.what;
  }
}

TEST(WindowState, PlacementKeepsFlagsAndCopesWithoutPositionOrMonitors) {
  const std::vector<ScreenRect> areas = {{0, 0, 1280, 800}};
  WindowState unplaced;
  // The width is cut from 2000 to the area's 1280 and the height raised from 500 to the minimum
  // 600; no position is made up.
  unplaced.width = 2000;
  unplaced.height = 500;
  unplaced.maximized = true;
  const WindowState placed = placeOnScreen(unplaced, areas, 800, 600);
  EXPECT_EQ(describe(placed), "1280x600 max");
  // A monitor smaller than the minimum: the minimum wins.
  EXPECT_EQ(describe(placeOnScreen(at(0, 0, 900, 700), std::vector<ScreenRect>{{0, 0, 640, 480}}, 800, 600)),
            "800x600@0,0");
  // Without any area there is nothing to fit to, so even a size below the minimum comes back
  // unchanged.
  EXPECT_EQ(placeOnScreen(at(7, 8, 9, 10), {}, 800, 600), at(7, 8, 9, 10));
}

}  // namespace
}  // namespace lum::mac
