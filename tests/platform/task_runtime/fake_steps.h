#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "json.h"
#include "task_runtime/task_steps.h"

namespace lum::test {

// A latch a test opens to let blocked steps go on. Any thread.
class Gate {
 public:
  void open();
  // Blocks until the gate is open.
  void pass();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A task job of two steps that each show "item N" as the current file,
// wait at `gate` when one is given, then count a success (or throw when
// `throws`); it ends "success" with "done". Its steps run `lanes` at once.
mac::TaskJob fakeJob(const std::string& id, const std::string& dir, bool joinsTaskOnDir = false,
                     Gate* gate = nullptr, bool throws = false, std::size_t lanes = 1);

// Matches the event of task `id` starting step `item`: from then on its
// worker is past the cancel check before that step.
std::function<bool(const Json&)> stepStarted(const std::string& id, std::size_t item);

}  // namespace lum::test
