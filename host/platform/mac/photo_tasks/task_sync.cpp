/*
 * Sends a task's state to the order service from the calling thread. Both senders first resolve
 * the target and copy the task out of the pool, return quietly if either is lacking, and then
 * build their bodies from that copy. They differ in where the order members come from, and
 * SyncTask alone can add bodies for the files.
 */
#include "photo_tasks/task_sync.h"

#include <optional>

#include "json.h"
#include "photo_http.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "task_sync_body.h"

namespace lum::mac {
namespace {

constexpr double kSyncLimitSeconds = 10;

// A copy of the task and where to send it, or nullopt when nothing is sent.
struct SyncSnapshot {
  PhotoTask task;
  TaskSyncTarget target;
};

// The target first: without one, no copy of the task is made.
std::optional<SyncSnapshot> TakeSnapshot(const Json& payload, const std::string& taskId) {
  std::optional<TaskSyncTarget> target = taskSyncTarget(payload);
  if (!target) return std::nullopt;
  SyncSnapshot snapshot{PhotoTask(), std::move(*target)};
  // Working on a copy means the task body and the file bodies describe the same moment, even if
  // the pool changes between two POSTs.
  if (!PhotoTaskPoolInstance().Get(taskId, &snapshot.task)) return std::nullopt;
  return snapshot;
}

void Post(const TaskSyncTarget& target, const std::string& body) {
  PhotoHttpPostJson(target.url, target.token, target.tenantId, body, kSyncLimitSeconds);
}

}  // namespace

void SyncTask(const Json& payload, const Json& order, const std::string& taskId) {
  const std::optional<SyncSnapshot> snapshot = TakeSnapshot(payload, taskId);
  if (!snapshot) return;
  const Json syncOrder = cacheSyncOrder(order);
  Post(snapshot->target, taskSyncBody(snapshot->task, syncOrder));
  if (!isTerminalPhotoTaskStatus(snapshot->task.taskStatus)) return;
  // The time limit holds for each POST, not for the loop: a finished task with 20 files makes 21
  // requests and can block its worker for up to 210 s.
  for (const PhotoTaskFile& file : snapshot->task.files) {
    Post(snapshot->target, fileSyncBody(snapshot->task, file, syncOrder));
  }
}

void SyncExportTask(const Json& payload, const std::string& taskId) {
  const std::optional<SyncSnapshot> snapshot = TakeSnapshot(payload, taskId);
  if (!snapshot) return;
  Post(snapshot->target, taskSyncBody(snapshot->task, exportSyncOrder(snapshot->task)));
}

}  // namespace lum::mac
