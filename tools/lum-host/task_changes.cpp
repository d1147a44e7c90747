/*
 * The host's event callback raises a counter under a mutex and wakes the threads that wait for it
 * to pass a value they saw earlier.
 */
#include "task_changes.h"

#include "lum_host.h"

TaskChanges::TaskChanges(lum_host* host) : host_(host) { lum_host_set_event_sink(host_, onEvent, this); }

TaskChanges::~TaskChanges() { lum_host_set_event_sink(host_, nullptr, nullptr); }

std::uint64_t TaskChanges::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint64_t TaskChanges::waitPast(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate absorbs spurious wakeups, and returns at once if the event came before the wait.
  changed_.wait_until(lock, deadline, [&] { return count_ > seen; });
  return count_;
}

void TaskChanges::onEvent(const char*, const char*, void* self) {
  auto* changes = static_cast<TaskChanges*>(self);
  {
    std::lock_guard lock(changes->mutex_);
    ++changes->count_;
  }
  changes->changed_.notify_all();
}
