#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "photo_tasks/task_steps.h"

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

// A task job of `items` steps that each count a success, waiting at `gate`
// first when one is given and throwing instead when `throws`; it ends
// "success" with "done".
mac::TaskJob fakeJob(const std::string& id, const std::string& dir, bool joinsTaskOnDir = false,
                     Gate* gate = nullptr, bool throws = false);

}  // namespace lum::test
