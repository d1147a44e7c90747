#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "json.h"
#include "photo_http.h"
#include "photo_task.h"
#include "task_sync_body.h"

namespace lum::mac {

// Where one task's progress goes: the order service's sync endpoint, the
// order members of its bodies, and whether a finished task also sends one
// body per file (cache tasks do).
struct TaskSyncPlan {
  TaskSyncTarget target;
  Json syncOrder;
  bool fileBodies = false;
};

// Counts the senders still at work, so that a quitting process can give
// them a bounded time to finish. Any thread.
class SyncTally {
 public:
  void Add();
  void Done();
  // False when senders are still at work after `limit`.
  bool WaitAllDone(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int active_ = 0;  // guarded by mutex_
};

// Pushes one task's progress to the order service on a thread of its own,
// so that the task's worker never waits for the service: each POST is the
// task's current snapshot (10 s at most; the answer and every failure are
// dropped), on a connection it keeps. Snapshots go out in the order they
// were taken, at most ten a second; changes made while a POST is under way,
// or within that tenth of a second, go out together as the newest snapshot. The last state handed to Close is
// always sent, with one body per file for a finished task when the plan
// says so.
class SyncSender {
 public:
  // Copies the task's current state; false when it has left the pool.
  using Reader = std::function<bool(PhotoTask*)>;

  // A sender at work until Close; null when no thread could be started
  // (the task then goes unsynced).
  static std::shared_ptr<SyncSender> Start(TaskSyncPlan plan, Reader read, std::shared_ptr<SyncTally> tally);

  // The task has changed. Never blocks on the network. Any thread.
  void Changed();
  // The task's last state (nullopt: it left the pool, so nothing more is
  // sent): sent unless already sent, after which the thread ends.
  void Close(std::optional<PhotoTask> last);

  SyncSender(TaskSyncPlan plan, Reader read, std::shared_ptr<SyncTally> tally);

 private:
  void Run();
  void Send(const PhotoTask& task);
  void Post(const std::string& body);

  const TaskSyncPlan plan_;
  const Reader read_;
  const std::shared_ptr<SyncTally> tally_;
  std::uint64_t sentRevision_ = 0;  // sender thread only
  // A finished line's thousands of file bodies go over one connection.
  PhotoHttpClient client_;          // sender thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  bool changed_ = false;             // guarded by mutex_
  bool closed_ = false;              // guarded by mutex_
  std::optional<PhotoTask> last_;    // guarded by mutex_
};

}  // namespace lum::mac
