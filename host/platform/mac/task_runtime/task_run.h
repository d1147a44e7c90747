#pragma once

#include <chrono>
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

// How long a transfer under way may go on after its task is canceled: a
// photo of 50 MB takes 4 s on a LAN of 100 Mbit/s.
inline constexpr std::chrono::seconds kCancelGrace{5};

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
  // A stop check for one transfer of the task under way (PhotoHttp's
  // StopCheck): true once the task has been canceled for kCancelGrace, as
  // the transfer first sees it. The photo in hand may finish within that
  // time, as a normal one does; one that stalls, trickles or never ends is
  // cut off. Each transfer takes a check of its own, on its own thread.
  std::function<bool()> TransferStop() const;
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
