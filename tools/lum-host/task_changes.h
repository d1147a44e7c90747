#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

typedef struct lum_host lum_host;

// Counts the host's task events, so that waiting for tasks sleeps until one
// of them changes instead of asking again and again. Any thread.
class TaskChanges {
 public:
  // Becomes the host's event sink until destroyed.
  explicit TaskChanges(lum_host* host);
  ~TaskChanges();
  TaskChanges(const TaskChanges&) = delete;
  TaskChanges& operator=(const TaskChanges&) = delete;

  // The number of task events so far.
  std::uint64_t count();
  // Blocks until the count passes `seen` or `deadline` comes; answers the
  // count then.
  std::uint64_t waitPast(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  static void onEvent(const char* name, const char* payload, void* self);

  lum_host* host_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;  // guarded by mutex_
};
