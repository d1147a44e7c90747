#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/main_thread.h"

namespace lum::mac {
namespace {

// Turns the default loop until `count` tasks have run.
void runUntil(const std::vector<std::string>& ran, std::size_t count) {
  while (ran.size() < count) g_main_context_iteration(nullptr, TRUE);
}

// Producers on several threads post while the main thread runs the loop:
// every task runs once, on the main thread, each producer's in its order.
TEST(MainThread, PostedTasksRunOnTheMainThreadInTheOrderPosted) {
  constexpr int kProducers = 4;
  constexpr int kTasks = 500;
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> ran;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        postToMainThread([&ran, main, p, i] {
          EXPECT_EQ(std::this_thread::get_id(), main);
          ran.push_back(std::to_string(p) + ":" + std::to_string(i));
        });
      }
    });
  }
  runUntil(ran, kProducers * kTasks);
  for (std::thread& producer : producers) producer.join();

  std::vector<int> next(kProducers, 0);
  for (const std::string& task : ran) {
    const int p = std::stoi(task.substr(0, task.find(':')));
    EXPECT_EQ(task, std::to_string(p) + ":" + std::to_string(next[p]++));
  }
}

TEST(MainThread, RunOnMainThreadSkipsTheLoopOnlyWhenNothingWaits) {
  std::vector<std::string> ran;
  // Outside the loop the main thread does not own it: the task waits.
  runOnMainThread([&] { ran.push_back("outside"); });
  EXPECT_TRUE(ran.empty());
  postToMainThread([&] {
    // Inside the loop, with the next posted task still waiting: after it.
    runOnMainThread([&] {
      ran.push_back("after the waiting one");
      // Nothing waits now: at once, before this task goes on.
      runOnMainThread([&] { ran.push_back("at once"); });
      ran.push_back("last");
    });
    ran.push_back("first");
  });
  postToMainThread([&] { ran.push_back("waiting"); });
  runUntil(ran, 6);
  EXPECT_EQ(ran, (std::vector<std::string>{"outside", "first", "waiting", "after the waiting one",
                                           "at once", "last"}));
}

}  // namespace
}  // namespace lum::mac
