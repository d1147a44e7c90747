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

namespace lum {

class Json;

// The status words of tasks and their files. A task is one of the first
// five; a file is "waiting", "running", "success", "failed" or "duplicate".
inline constexpr std::string_view kStatusWaiting = "waiting";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusPartialSuccess = "partial_success";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusDuplicate = "duplicate";

// The kinds of task.
inline constexpr std::string_view kTaskTypeCache = "cache";
inline constexpr std::string_view kTaskTypeExport = "export";

// One file handled by a background task.
struct PhotoTaskFile {
  std::string id;
  std::string fileName;
  std::string sourcePath;
  std::string storagePath;
  std::string taskStatus{kStatusWaiting};
  std::string message;

  // An object with the six members in declaration order, all strings.
  Json toJson() const;
  // Appends the compact text of toJson() without building it.
  void appendJson(std::string& out) const;
  // Tolerant: members of another kind read as empty ("waiting" for the status).
  static PhotoTaskFile fromJson(const Json& value);
};

// One background task (cache or export). The optional members orderLineNo,
// orderStatus, remark and finishedTime are absent when empty.
struct PhotoTask {
  std::string id;
  std::string taskType;
  std::string orderId;
  std::string orderLineId;
  std::string orderNo;
  std::string orderLineNo;
  std::string orderStatus;
  std::string targetDir;
  int totalCount = 0;
  int successCount = 0;
  int duplicateCount = 0;
  int failCount = 0;
  std::string taskStatus{kStatusWaiting};
  std::string currentFileName;
  std::string message;
  std::string remark;
  std::string startedTime;
  std::string finishedTime;
  std::vector<PhotoTaskFile> files;
  // Raised by the pool with every change; not part of the JSON form. Lets a
  // reader order copies taken on different threads.
  std::uint64_t revision = 0;

  // An object with the members in declaration order; absent optional
  // members are written as null.
  Json toJson() const;
  // Appends the members of toJson() but `files` to the text of an object
  // being written (see appendJsonKey).
  void appendHeaderJson(std::string& out) const;
  // Tolerant: strings of another kind read as empty, counters as 0.
  static PhotoTask fromJson(const Json& value);
};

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
// True for "success", "partial_success" and "failed".
bool isTerminalPhotoTaskStatus(std::string_view status);
// True for "waiting" and "running": the task's worker still has work to do.
bool isUnfinishedPhotoTaskStatus(std::string_view status);
// "用户取消导出", "用户取消缓存", or "用户取消导入" for any other type.
std::string canceledMessageForTaskType(std::string_view taskType);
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
