/*
 * Runs queued closures on one thread, which sleeps on a condition variable until there is a task
 * or stop is called.
 */
#include "bridge/serial_lane.h"

#include <pthread.h>

namespace lum::mac {

SerialLane::SerialLane(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { runLoop(); });
}

SerialLane::~SerialLane() { stop(); }

void SerialLane::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialLane::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Destroyed outside the lock: a task's captures may take locks of their own.
  dropped.clear();
}

void SerialLane::runLoop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a post that came before the wait began.
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Tested before the queue, so a stop wins over waiting tasks.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the lock released, so a task may itself post to this lane.
    task();
  }
}

}  // namespace lum::mac
