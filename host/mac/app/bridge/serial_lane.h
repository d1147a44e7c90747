#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lum::mac {

// A worker thread that runs posted tasks one after another, in order.
class SerialLane {
 public:
  // `name` labels the thread (at most 15 characters are kept).
  explicit SerialLane(std::string name);
  ~SerialLane();
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;

  // Queues `task`; after stop() it is dropped. Any thread.
  void post(std::function<void()> task);
  // Drops the tasks that have not started, waits for the running one and
  // ends the thread. Idempotent; not from a task of this lane.
  void stop();

 private:
  void runLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::string name_;
  std::thread thread_;
};

}  // namespace lum::mac
