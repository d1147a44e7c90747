#pragma once

#include <functional>
#include <string>

#include "task_event.h"

namespace lum {
class EventSink;
class PhotoTaskPool;
struct PhotoTask;
}  // namespace lum

namespace lum::mac {

class SyncSender;

// One running task as its steps see it: every change goes through here, so
// that the page hears of it at once and the order service soon after.
// Worker thread only.
class TaskRun {
 public:
  // `events` and `sender` may be null (nobody listens, nothing is synced).
  TaskRun(std::string id, PhotoTaskPool& pool, const EventSink* events, SyncSender* sender);

  const std::string& id() const { return id_; }
  // Whether the page has canceled the task.
  bool Canceled() const;
  // Runs `change` on the task under the pool's lock (short, no I/O), then
  // publishes one event, about file `file` when given, and hands the change
  // to the sender. False when the task has left the pool.
  bool Update(const std::function<void(PhotoTask&)>& change, const TaskFileChange* file = nullptr);
  // Ends the task "failed" with `message`.
  void Fail(const std::string& message);

 private:
  std::string id_;
  PhotoTaskPool& pool_;
  const EventSink* events_;
  SyncSender* sender_;
};

}  // namespace lum::mac
