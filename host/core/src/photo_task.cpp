/*
 * Builds and cancels photo task records, keeps them in a registry behind one mutex, and normalises
 * tenant ids, server addresses and display paths. A record made by newWaitingPhotoTask carries the
 * id its caller passes in, and Add stores a copy under it. From then on Update and Cancel change
 * the stored copy in place and raise its revision. Cancel leaves the record's final state to
 * applyPhotoTaskCancel and notes the id in a separate set, which IsCanceled reads and which
 * outlasts the record itself.
 */
#include "photo_task.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "json.h"
#include "text_trim.h"

namespace lum {
namespace {

constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:18765";

std::atomic<std::uint64_t> taskIdCounter{0};

}  // namespace

std::string nowMillisText() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

PhotoTask newWaitingPhotoTask(std::string id, std::string taskType, const Json& order, std::string targetDir,
                              std::string message) {
  PhotoTask task;
  task.id = std::move(id);
  task.taskType = std::move(taskType);
  task.orderId = order["orderId"].asString();
  task.orderLineId = order["orderLineId"].asString();
  task.orderNo = order["orderNo"].asString();
  task.orderLineNo = order["orderLineNo"].asString();
  task.orderStatus = order["orderStatus"].asString();
  task.targetDir = std::move(targetDir);
  task.message = std::move(message);
  task.startedTime = nowMillisText();
  return task;
}

std::string nextPhotoTaskId(std::string_view prefix, int n) {
  // Relaxed order is enough: the atomic increment alone gives each caller a different number, and
  // no other data is published through the counter.
  const std::uint64_t counter = taskIdCounter.fetch_add(1, std::memory_order_relaxed);
  std::string id = nowMillisText();
  id.append("-").append(prefix).append("-").append(std::to_string(n));
  id.append("-").append(std::to_string(counter));
  return id;
}

void applyPhotoTaskCancel(PhotoTask* task) {
  if (!task || isTerminalPhotoTaskStatus(task->taskStatus)) return;
  const std::string message = canceledMessageForTaskType(task->taskType);
  // Summed wide: counters near the int limit must not overflow.
  const long long done =
      static_cast<long long>(task->successCount) + task->duplicateCount + task->failCount;
  // With a total of 10, 3 successes, 2 duplicates and 1 failure, done is 6 and the fail count
  // rises by 4 to 5, so the counts add up to 10. Counts already at or past the total stay as they
  // are.
  if (done < task->totalCount) task->failCount += static_cast<int>(task->totalCount - done);
  task->taskStatus = kStatusFailed;
  task->message = message;
  task->remark = message;
  task->currentFileName.clear();
  task->finishedTime = nowMillisText();
}

std::string normalizeTenantId(std::string_view tenantId) {
  const std::string_view trimmed = trimBlank(tenantId);
  return trimmed.empty() ? "1" : std::string(trimmed);
}

std::string normalizeServerUrl(std::string_view serverUrl) {
  std::string_view url = trimBlank(serverUrl);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // Text made of slashes alone is empty by now too, so it gets the default like a blank one.
  if (url.empty()) return std::string(kDefaultServerUrl);
  if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
  return "http://" + std::string(url);
}

std::string targetFileDisplayPath(std::string_view dir, std::string_view fileName) {
  if (trimBlank(fileName).empty()) return std::string(dir);
  const char separator = dir.find('\\') != std::string_view::npos ? '\\' : '/';
  const std::size_t end = dir.find_last_not_of("/\\");
  // Trailing separators of both styles are cut before one is added, so "a\b\" and "c.jpg" give
  // "a\b\c.jpg". For the root "/" nothing remains, and the separator pushed next restores it.
  std::string path(dir.substr(0, end == std::string_view::npos ? 0 : end + 1));
  path.push_back(separator);
  path.append(fileName);
  return path;
}

void PhotoTaskPool::Add(const PhotoTask& task) {
  std::lock_guard lock(mutex_);
  tasks_.insert_or_assign(task.id, task);
}

bool PhotoTaskPool::Get(std::string_view id, PhotoTask* out) const {
  std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return false;
  if (out) *out = found->second;
  return true;
}

bool PhotoTaskPool::Update(std::string_view id, const std::function<void(PhotoTask&)>& change) {
  std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return false;
  // Raised before the change runs, so `change` already sees the new revision, and it counts even
  // when nothing else is altered.
  ++found->second.revision;
  change(found->second);
  return true;
}

bool PhotoTaskPool::Remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return false;
  tasks_.erase(found);
  return true;
}

std::vector<std::string> PhotoTaskPool::RetainUnfinished() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> removed;
  std::erase_if(tasks_, [&removed](const auto& entry) {
    if (isUnfinishedPhotoTaskStatus(entry.second.taskStatus)) return false;
    removed.push_back(entry.first);
    return true;
  });
  return removed;
}

std::vector<PhotoTask> PhotoTaskPool::List() const {
  std::lock_guard lock(mutex_);
  std::vector<PhotoTask> tasks;
  tasks.reserve(tasks_.size());
  // The map sorts ids as text, so newest first relies on ids that begin with millisecond times of
  // equal length, as nextPhotoTaskId makes them.
  for (auto entry = tasks_.rbegin(); entry != tasks_.rend(); ++entry) tasks.push_back(entry->second);
  return tasks;
}

bool PhotoTaskPool::Cancel(std::string_view id) {
  std::lock_guard lock(mutex_);
  // Recorded before the lookup, so a false result still leaves IsCanceled true for this id.
  canceledIds_.emplace(id);
  const auto found = tasks_.find(id);
  if (found == tasks_.end() || isTerminalPhotoTaskStatus(found->second.taskStatus)) return false;
  ++found->second.revision;
  applyPhotoTaskCancel(&found->second);
  return true;
}

bool PhotoTaskPool::IsCanceled(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return canceledIds_.find(id) != canceledIds_.end();
}

std::size_t PhotoTaskPool::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace lum
