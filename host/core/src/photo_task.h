#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "task_record.h"

namespace lum {

class Json;

// The core's side of the tasks (the record is the base's): their ids, new
// and canceled tasks, the order fields they carry, and the registry.

// Wall-clock milliseconds since the Unix epoch in decimal: the one time
// format of task records.
std::string nowMillisText();
// nowMillisText-prefix-n-counter; the counter is process-wide and lock-free,
// so ids stay unique across threads within one millisecond.
std::string nextPhotoTaskId(std::string_view prefix, int n);
// A "waiting" task of `taskType` started now, for the order line `order`
// names (its orderId, orderLineId, orderNo, orderLineNo and orderStatus).
PhotoTask newWaitingPhotoTask(std::string id, std::string taskType, const Json& order, std::string targetDir,
                              std::string message);
// Marks a non-terminal task "failed" with the cancel text and fills the fail
// count up to the total. Null and terminal tasks stay unchanged; files are
// left to the worker.
void applyPhotoTaskCancel(PhotoTask* task);

// The trimmed tenant id, or "1" when blank.
std::string normalizeTenantId(std::string_view tenantId);
// Trimmed, without trailing "/", with "http://" in front unless it already
// starts with "http://" or "https://"; blank gives the local photo server.
std::string normalizeServerUrl(std::string_view serverUrl);
// `dir` and `fileName` joined with the separator style of `dir` ("\" when it
// holds one, else "/"); `dir` unchanged when the file name is blank.
std::string targetFileDisplayPath(std::string_view dir, std::string_view fileName);

// The registry of background tasks. Every operation takes the one mutex for
// its whole duration; reads hand out copies. Safe on any thread.
class PhotoTaskPool {
 public:
  // Stores a copy, replacing a task stored under the same id.
  void Add(const PhotoTask& task);
  // Copies the task into `out` (when not null); false when there is none.
  bool Get(std::string_view id, PhotoTask* out) const;
  // Raises the task's revision and runs `change` on it with the mutex held:
  // it must be short, do no I/O and not call the pool. False when there is
  // no such task.
  bool Update(std::string_view id, const std::function<void(PhotoTask&)>& change);
  // False when there is no such task. A canceled id stays canceled.
  bool Remove(std::string_view id);
  // Keeps only "waiting" and "running" tasks; answers the ids removed.
  std::vector<std::string> RetainUnfinished();
  // Copies of all tasks, greatest id (the newest) first.
  std::vector<PhotoTask> List() const;
  // Records the id as canceled for the life of the pool (also when there is
  // no such task) and marks its task canceled in the same step, so no Update
  // sees a half-applied cancel. True when an unfinished task was marked.
  bool Cancel(std::string_view id);
  bool IsCanceled(std::string_view id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PhotoTask, std::less<>> tasks_;  // guarded by mutex_
  std::set<std::string, std::less<>> canceledIds_;        // guarded by mutex_
};

}  // namespace lum
