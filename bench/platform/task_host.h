#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "command_dispatcher.h"
#include "session_roots.h"

namespace lum {
class EventSink;
}  // namespace lum

namespace lum::mac {
class TaskRuntime;
}  // namespace lum::mac

namespace lum::bench {

// What the "task" events have told of one task so far.
struct TaskSeen {
  std::string status;
  std::uint64_t revision = 0;
  int filesStarted = 0;  // file events saying "running"
  int filesDone = 0;     // file events with a result
};

// The "task" events so far and their payload bytes.
struct EventTally {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

// The cache, task and export methods on a task runtime of the benchmark's
// own, registered as the application registers them, so that a run can
// wait for the worker (WaitIdle) and the senders (DrainSyncs) themselves
// and can watch the events the page would get.
class TaskHost {
 public:
  explicit TaskHost(const std::filesystem::path& cacheRoot);
  // Gives the senders the time a quitting application gives them.
  ~TaskHost();
  TaskHost(const TaskHost&) = delete;
  TaskHost& operator=(const TaskHost&) = delete;

  // Exits the program on an error answer.
  std::string Answer(const char* method, const std::string& params) const;
  // The id of the first task a start method answers.
  std::string Start(const char* method, const std::string& params) const;
  void Cancel(const std::string& id) const;
  // Exits unless task `id` ended with `status`, then clears the finished
  // tasks, so that the list holds only the next run's.
  void ExpectEnded(const std::string& id, std::string_view status) const;
  // One cache task, run until no worker runs and, with `drainSyncs`, until
  // its sender is done too; exits unless it succeeded. Answers the seconds
  // spent waiting for the sender once the worker had ended.
  double CacheToEnd(const std::string& params, bool drainSyncs) const;

  // Each exits the program when 10 minutes pass first.
  void WaitIdle() const;
  void DrainSyncs() const;
  void WaitFor(const std::string& id, const std::function<bool(const TaskSeen&)>& reached) const;

  // What the events have told of `id` so far (nothing for a task never heard of).
  TaskSeen Seen(const std::string& id) const;
  EventTally Events() const;

 private:
  void OnEvent(std::string_view name, std::string_view payload);

  const std::shared_ptr<EventSink> events_;
  const std::shared_ptr<mac::TaskRuntime> runtime_;
  // As the application's: the cache root alone.
  SessionRoots roots_;
  CommandDispatcher dispatcher_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, TaskSeen, std::less<>> seen_;  // guarded by mutex_
  EventTally tally_;                                   // guarded by mutex_
};

}  // namespace lum::bench
