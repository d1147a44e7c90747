/*
 * Checks that a SerialLane runs posted tasks one at a time in the order they were posted, and that
 * stop() waits for the task under way while discarding those queued behind it. The tasks report
 * through captured locals, so each test waits for them, through a promise or stop(), before it
 * reads the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/serial_lane.h"

namespace lum::mac {
namespace {

TEST(SerialLane, RunsTasksInOrderOneAtATime) {
  SerialLane lane("test.lane");
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  for (int i = 0; i < 50; ++i) {
    lane.post([&, i] {
      // fetch_add returns the value before the addition, so anything but 0 means another task has
      // not reached its fetch_sub yet.
      if (running.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
      if (i == 49) done.set_value();
    });
  }
  done.get_future().wait();
  EXPECT_FALSE(overlapped);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(SerialLane, StopWaitsForTheRunningTaskAndDropsTheRest) {
  SerialLane lane("test.lane");
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> firstFinished{false};
  std::atomic<int> laterRuns{0};
  lane.post([&] {
    started.set_value();
    released.wait();
    firstFinished = true;
  });
  // These queue behind a task that blocks on the release, so none can have started when stop() is
  // called.
  for (int i = 0; i < 3; ++i) lane.post([&] { ++laterRuns; });
  started.get_future().wait();
  // Released only once stop() has begun waiting for the running task.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
  });
  lane.stop();
  releaser.join();
  EXPECT_TRUE(firstFinished);
  EXPECT_EQ(laterRuns, 0);
  lane.post([&] { ++laterRuns; });
  lane.stop();
  EXPECT_EQ(laterRuns, 0);
}

}  // namespace
}  // namespace lum::mac
