#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "photo_task.h"
#include "task_runtime/sync_sender.h"

namespace lum::mac {

class TaskRun;

// What one kind of background task does; TaskRuntime does the rest (the
// worker, the phases, the cancel checks between steps, the lease, the
// events and the syncs). Called on the task's worker thread, in this order:
// Prepare, Step for each item, then Finish, or FinishCanceled as soon as a
// cancel is noticed.
class TaskSteps {
 public:
  enum class Next {
    Continue,  // on to the next item
    Canceled,  // the step noticed a cancel: end through FinishCanceled
    Ended,     // the step ended the task itself (e.g. a full disk)
  };

  virtual ~TaskSteps() = default;
  // The task's message while it runs.
  virtual const char* RunningMessage() const = 0;
  // Gets the items ready once the task runs; false when it ended the task.
  virtual bool Prepare(TaskRun& run) = 0;
  virtual std::size_t ItemCount() const = 0;
  // How many items may be under way at once, each on a thread of its own;
  // they are handed out in order. Steps then run concurrently with each
  // other (TaskRun may be shared).
  virtual std::size_t Parallelism() const { return 1; }
  virtual Next Step(TaskRun& run, std::size_t item) = 0;
  // The end after the last item: the kind's own finish rules.
  virtual void Finish(TaskRun& run) = 0;
  // The end once a cancel is noticed (also before the task ever ran).
  virtual void FinishCanceled(TaskRun& run) = 0;
};

// One task to run: its "waiting" record, the folder it fills (leased from
// registration to its end; empty: none), where its progress is synced
// (nullopt: nowhere) and its steps.
struct TaskJob {
  PhotoTask task;
  std::filesystem::path dir;
  // A job for a folder that an unfinished, uncanceled job of this kind
  // fills already is not started: that task's id answers for it.
  bool joinsTaskOnDir = false;
  std::optional<TaskSyncPlan> sync;
  std::unique_ptr<TaskSteps> steps;
};

}  // namespace lum::mac
