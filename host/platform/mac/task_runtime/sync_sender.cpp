#include "task_runtime/sync_sender.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "photo_http.h"

namespace lum::mac {
namespace {

constexpr double kSyncLimitSeconds = 10;
// At most ten snapshots a second: a task that changes faster (a line cached
// at loopback speed) would otherwise spend a core on turning its whole file
// list into text and the order service another on reading it. The last
// state never waits for this.
constexpr auto kSnapshotGap = std::chrono::milliseconds(100);

}  // namespace

void SyncSender::Post(const std::string& body) {
  const TaskSyncTarget& target = plan_.target;
  client_.PostJson(target.url, target.token, target.tenantId, body, kSyncLimitSeconds);
}

void SyncTally::Add() {
  std::lock_guard lock(mutex_);
  ++active_;
}

void SyncTally::Done() {
  {
    std::lock_guard lock(mutex_);
    --active_;
  }
  done_.notify_all();
}

bool SyncTally::WaitAllDone(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, limit, [this] { return active_ == 0; });
}

SyncSender::SyncSender(TaskSyncPlan plan, Reader read, std::shared_ptr<SyncTally> tally)
    : plan_(std::move(plan)), read_(std::move(read)), tally_(std::move(tally)) {}

std::shared_ptr<SyncSender> SyncSender::Start(TaskSyncPlan plan, Reader read, std::shared_ptr<SyncTally> tally) {
  auto sender = std::make_shared<SyncSender>(std::move(plan), std::move(read), tally);
  tally->Add();
  try {
    // The thread keeps the sender alive until its last POST is done.
    std::thread([sender] { sender->Run(); }).detach();
  } catch (const std::system_error&) {
    tally->Done();
    return nullptr;
  }
  return sender;
}

void SyncSender::Changed() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
  }
  wake_.notify_one();
}

void SyncSender::Close(std::optional<PhotoTask> last) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    last_ = std::move(last);
  }
  wake_.notify_one();
}

void SyncSender::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return changed_ || closed_; });
    if (closed_) break;
    changed_ = false;
    lock.unlock();
    PhotoTask snapshot;
    if (read_(&snapshot)) Send(snapshot);
    lock.lock();
    wake_.wait_for(lock, kSnapshotGap, [this] { return closed_; });
  }
  const std::optional<PhotoTask> last = std::move(last_);
  lock.unlock();
  if (last) Send(*last);
  tally_->Done();
}

void SyncSender::Send(const PhotoTask& task) {
  if (task.revision == sentRevision_) return;
  sentRevision_ = task.revision;
  Post(taskSyncBody(task, plan_.syncOrder));
  if (!plan_.fileBodies || !isTerminalPhotoTaskStatus(task.taskStatus)) return;
  for (const PhotoTaskFile& file : task.files) Post(fileSyncBody(task, file, plan_.syncOrder));
}

}  // namespace lum::mac
