#include "desktop/launcher_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace lum::mac {
namespace {

using namespace std::chrono_literals;
using Clock = LauncherThrottle::Clock;

PhotoTask task(std::string id, std::string_view status, int done, int total) {
  PhotoTask t;
  t.id = std::move(id);
  t.taskStatus = status;
  t.successCount = done;
  t.totalCount = total;
  return t;
}

LauncherEntry entry(double progress, int count) { return {progress, count > 0, count}; }

TEST(TaskProgressBoard, UnfinishedTasksAddUpAndEndedOnesLeave) {
  TaskProgressBoard board;
  EXPECT_EQ(board.entry(), entry(0, 0));
  board.update(task("a", kStatusWaiting, 0, 0));
  EXPECT_EQ(board.entry(), entry(0, 1));
  board.update(task("a", kStatusRunning, 10, 40));
  board.update(task("b", kStatusRunning, 50, 60));
  EXPECT_EQ(board.entry(), entry(0.6, 2));
  // Failures are work done too: the bar reaches the end.
  PhotoTask failing = task("b", kStatusRunning, 50, 60);
  failing.failCount = 5;
  failing.duplicateCount = 5;
  board.update(failing);
  EXPECT_EQ(board.entry(), entry(0.7, 2));
  board.update(task("b", kStatusFailed, 50, 60));
  EXPECT_EQ(board.entry(), entry(0.25, 1));
  board.update(task("never-seen", kStatusSuccess, 1, 1));
  board.update(task("a", kStatusSuccess, 40, 40));
  EXPECT_EQ(board.entry(), entry(0, 0));
}

TEST(LauncherThrottle, ShapeAtOnceProgressAtMostOnceAnIntervalLatestLast) {
  LauncherThrottle throttle(250ms);
  const Clock::time_point t0{};
  struct Step {
    Clock::duration at;
    LauncherEntry offered;
    bool sent;
    bool holds;
  } steps[] = {
      {0ms, entry(0, 1), true, false},       // the first
      {10ms, entry(0.1, 1), false, true},    // too soon: held
      {20ms, entry(0.2, 1), false, true},    // replaces the held one
      {30ms, entry(0.2, 2), true, false},    // a new task: at once, nothing held
      {40ms, entry(0.2, 2), false, false},   // unchanged: nothing to send
      {300ms, entry(0.5, 2), true, false},   // an interval later: at once
      {310ms, entry(0, 0), true, false},     // all ended: the bar goes at once
  };
  for (const Step& step : steps) {
    const std::string at = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
    EXPECT_EQ(throttle.offer(step.offered, t0 + step.at), step.sent) << at;
    EXPECT_EQ(throttle.heldUntil().has_value(), step.holds) << at;
  }
}

TEST(LauncherThrottle, HeldProgressGoesOutWhenDue) {
  LauncherThrottle throttle(250ms);
  const Clock::time_point t0{};
  EXPECT_TRUE(throttle.offer(entry(0, 1), t0));
  EXPECT_FALSE(throttle.takeHeld(t0 + 1ms));
  EXPECT_FALSE(throttle.offer(entry(0.3, 1), t0 + 100ms));
  EXPECT_FALSE(throttle.offer(entry(0.4, 1), t0 + 200ms));
  EXPECT_EQ(throttle.heldUntil(), t0 + 250ms);
  EXPECT_EQ(throttle.takeHeld(t0 + 250ms), entry(0.4, 1));
  EXPECT_FALSE(throttle.heldUntil());
  // The held one counts as sent: the next move waits an interval from it.
  EXPECT_FALSE(throttle.offer(entry(0.5, 1), t0 + 300ms));
  EXPECT_EQ(throttle.heldUntil(), t0 + 500ms);
  // Going back to what was sent drops the held move.
  EXPECT_FALSE(throttle.offer(entry(0.4, 1), t0 + 310ms));
  EXPECT_FALSE(throttle.heldUntil());
}

}  // namespace
}  // namespace lum::mac
