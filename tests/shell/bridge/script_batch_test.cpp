#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/script_batch.h"

namespace lum::mac {
namespace {

TEST(ScriptBatch, TheAddToAnEmptyBatchAsksForTheTake) {
  ScriptBatch batch;
  EXPECT_EQ(batch.take(), "");
  EXPECT_TRUE(batch.add("a();"));
  EXPECT_FALSE(batch.add("b();"));
  const std::string taken = batch.take();
  EXPECT_LT(taken.find("a();"), taken.find("b();"));
  EXPECT_EQ(batch.take(), "");
  EXPECT_TRUE(batch.add("c();"));
}

// Producers on several threads, and a "main thread" that takes the batch
// once for every add that asked: no script is lost or taken twice, and each
// producer's scripts keep their order.
TEST(ScriptBatch, EveryScriptIsTakenOnceInItsSendersOrder) {
  constexpr int kProducers = 4;
  constexpr int kScripts = 2000;
  ScriptBatch batch;
  std::mutex mutex;
  std::condition_variable asked;
  int takesAsked = 0;     // guarded by mutex
  int producersDone = 0;  // guarded by mutex
  std::string taken;

  std::thread main([&] {
    for (;;) {
      std::unique_lock lock(mutex);
      asked.wait(lock, [&] { return takesAsked > 0 || producersDone == kProducers; });
      if (takesAsked == 0) return;
      --takesAsked;
      lock.unlock();
      taken += batch.take();
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kScripts; ++i) {
        if (!batch.add("s(" + std::to_string(p) + "," + std::to_string(i) + ");")) continue;
        const std::lock_guard lock(mutex);
        ++takesAsked;
        asked.notify_one();
      }
      const std::lock_guard lock(mutex);
      ++producersDone;
      asked.notify_one();
    });
  }
  for (std::thread& producer : producers) producer.join();
  main.join();

  for (int p = 0; p < kProducers; ++p) {
    std::size_t at = 0;
    for (int i = 0; i < kScripts; ++i) {
      const std::string script = "s(" + std::to_string(p) + "," + std::to_string(i) + ");";
      const std::size_t found = taken.find(script, at);
      ASSERT_NE(found, std::string::npos) << script;
      EXPECT_EQ(taken.find(script, found + 1), std::string::npos) << script;
      at = found + script.size();
    }
  }
}

}  // namespace
}  // namespace lum::mac
