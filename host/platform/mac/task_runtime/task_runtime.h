#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "task_runtime/task_steps.h"

namespace lum {
class EventSink;
}  // namespace lum

namespace lum::mac {

class SyncSender;
class SyncTally;

// The one engine of background tasks (cache and export): it keeps their
// records in its pool, runs them on worker threads of its own, knows how
// many workers run and can wait for none to, leases each task the folder it
// fills, publishes every change as an event and syncs it through a sender
// of the task's own. Any thread. Create it with std::make_shared: workers
// keep it alive until they end, so it outlives its last owner if need be.
class TaskRuntime : public std::enable_shared_from_this<TaskRuntime> {
 public:
  // Events go to `events` (null: nowhere).
  explicit TaskRuntime(std::shared_ptr<const EventSink> events);
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // The records; change them only through this runtime.
  const PhotoTaskPool& pool() const { return *pool_; }

  // Registers the jobs ("waiting", each leasing its folder) and runs them
  // one after the other on one new worker; answers their ids in order (for
  // a job that joins a running task, that task's id). When no worker can be
  // started the jobs are failed and std::runtime_error(startFailure + the
  // system's reason) is thrown.
  std::vector<std::string> Start(std::vector<TaskJob> jobs, const std::string& startFailure);

  // The task methods: cancel one (it turns "failed" at once; its worker
  // stops at its next check), remove one or all finished ones from the
  // list. A removed task keeps its lease until its worker has ended.
  void Cancel(std::string_view id);
  void Remove(std::string_view id);
  void RetainUnfinished();

  // The folders leased now.
  std::vector<std::filesystem::path> LeasedDirs() const;
  // Cancels the tasks leasing `dir` and waits until none does; false when
  // `limit` passes first.
  bool ReleaseDir(const std::filesystem::path& dir, std::chrono::milliseconds limit);

  // Workers running now.
  std::size_t WorkerCount() const;
  // Waits until no worker runs; false when `limit` passes first.
  bool WaitIdle(std::chrono::milliseconds limit) const;
  // Waits until every task's sender has sent its last state; false when
  // `limit` passes first (a quitting process gives up then).
  bool DrainSyncs(std::chrono::milliseconds limit) const;

 private:
  // A registered task whose worker has not ended: its lease and sender.
  struct LiveTask {
    std::filesystem::path dir;
    bool running = false;
    bool leased = true;
    bool joinable = false;  // started with joinsTaskOnDir
    std::shared_ptr<SyncSender> sender;
  };

  std::vector<std::string> Register(std::vector<TaskJob>& jobs, std::vector<TaskJob>& toRun);
  std::optional<std::string> TaskFillingLocked(const std::filesystem::path& dir) const;
  std::shared_ptr<SyncSender> NewSender(const TaskJob& job) const;
  void RunWorker(std::vector<TaskJob>& jobs);
  void RunJob(TaskJob& job);
  void EndJob(const std::string& id);
  void FailUnstarted(std::vector<TaskJob>& jobs, const std::string& message);
  void PublishHeader(std::string_view id) const;
  void PublishRemoved(std::string_view id) const;

  const std::shared_ptr<const EventSink> events_;
  const std::shared_ptr<PhotoTaskPool> pool_;
  const std::shared_ptr<SyncTally> syncs_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, LiveTask, std::less<>> live_;  // guarded by mutex_
  std::size_t workers_ = 0;                            // guarded by mutex_
};

}  // namespace lum::mac
