/*
 * Carries a running task's changes from its worker to the pool, the page and the order service. An
 * update first alters the pooled task, then publishes an event and wakes the sender, and a task
 * missing from the pool stops it before either is told.
 */
#include "task_runtime/task_run.h"

#include <optional>

#include "event_sink.h"
#include "photo_task.h"
#include "task_runtime/sync_sender.h"

namespace lum::mac {

TaskRun::TaskRun(std::string id, PhotoTaskPool& pool, const EventSink* events, SyncSender* sender)
    : id_(std::move(id)), pool_(pool), events_(events), sender_(sender) {}

bool TaskRun::Canceled() const { return pool_.IsCanceled(id_); }

std::function<bool()> TaskRun::TransferStop() const {
  return [this, seen = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
    // The grace period counts from the first check that sees the cancel. The check captures
    // `this`, so the TaskRun must outlive it.
    if (!seen && Canceled()) seen = std::chrono::steady_clock::now();
    return seen && std::chrono::steady_clock::now() - *seen >= kCancelGrace;
  };
}

bool TaskRun::Update(const std::function<void(PhotoTask&)>& change, const TaskFileChange* file) {
  std::string event;
  const bool present = pool_.Update(id_, [&](PhotoTask& task) {
    change(task);
    // Built inside the pool's update so that the text matches this very change; publishing waits
    // until the update is over.
    if (events_) event = taskEventJson(task, file);
  });
  if (!present) return false;
  if (events_) events_->Publish(kTaskEventName, event);
  if (sender_) sender_->Changed();
  return true;
}

void TaskRun::Fail(const std::string& message) {
  Update([&message](PhotoTask& task) {
    task.taskStatus = kStatusFailed;
    task.message = message;
    task.finishedTime = nowMillisText();
    task.currentFileName.clear();
  });
}

}  // namespace lum::mac
