/*
 * Runs batches of background jobs on detached worker threads and keeps two records of each task:
 * its status in the pool, and its lease, running flag and sender in live_. Start registers a batch
 * and hands it to one worker; RunJob drives a job's steps and EndJob erases its live_ entry, which
 * frees the folder and closes the sender. mutex_ guards live_ and workers_, and changed_ wakes
 * ReleaseDir and WaitIdle once these change. Cancel and RunJob decide under that same mutex
 * whether a queued task still gets to write.
 */
#include "task_runtime/task_runtime.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "event_sink.h"
#include "photo_task.h"
#include "task_runtime/sync_sender.h"
#include "task_runtime/task_run.h"
#include "task_event.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// "/a/b", "/a/b/" and "/a/./b" name one folder.
fs::path NormalDir(const fs::path& dir) {
  // Works on the text alone, so a symbolic link and its target stay two folders. "/a/./b/" becomes
  // "/a/b/", whose file name is empty, and parent_path then drops the slash to give "/a/b". The
  // root has no file name either and is left as it is.
  fs::path normal = dir.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

bool SameDir(const fs::path& a, const fs::path& b) { return NormalDir(a) == NormalDir(b); }

// Hands the items out in order to up to Parallelism() lanes (the worker
// and helper threads it joins before answering), each checking for a cancel
// before its next item. The first step that does not continue stops the
// handing out; the items under way finish. A step's exception is rethrown
// here once every lane has stopped.
TaskSteps::Next RunItems(TaskRun& run, TaskSteps& steps) {
  const std::size_t items = steps.ItemCount();
  // Each lane claims an index with next++, so no two lanes get the same item; indexes past the end
  // merely stop a lane.
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  TaskSteps::Next outcome = TaskSteps::Next::Continue;  // guarded by mutex
  std::exception_ptr failure;                            // guarded by mutex
  std::atomic<bool> stopped{false};
  const auto stop = [&](TaskSteps::Next why, std::exception_ptr error) {
    std::lock_guard lock(mutex);
    // The first reason to stop wins, but an exception is kept even when another lane has already
    // stopped for a cancel; it is then rethrown in place of the outcome.
    if (!stopped.exchange(true)) outcome = why;
    if (error && !failure) failure = error;
  };
  const auto lane = [&] {
    try {
      // An item claimed just as another lane stops is dropped without being run.
      for (std::size_t item = next++; item < items && !stopped; item = next++) {
        if (run.Canceled()) return stop(TaskSteps::Next::Canceled, nullptr);
        const TaskSteps::Next result = steps.Step(run, item);
        if (result != TaskSteps::Next::Continue) return stop(result, nullptr);
      }
    } catch (...) {
      // An exception that left a helper's thread function would end the process, so it is carried
      // over to the calling thread.
      stop(TaskSteps::Next::Ended, std::current_exception());
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is a lane itself: 4 allowed and 2 items give 2 lanes, so one helper. With
  // no items there is no helper, the lane below finds nothing and the outcome stays Continue.
  const std::size_t lanes = std::min(steps.Parallelism(), items);
  try {
    while (helpers.size() + 1 < lanes) helpers.emplace_back(lane);
  } catch (const std::system_error&) {
    // Fewer lanes than asked for: the work still gets done.
  }
  lane();
  // The lanes use this function's locals by reference, so they must be joined before it returns;
  // after that, failure and outcome can be read without the lock.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  return outcome;
}

// The cancel checks between the steps of a task that has begun to run.
void Drive(TaskRun& run, TaskSteps& steps) {
  run.Update([&steps](PhotoTask& task) {
    task.taskStatus = kStatusRunning;
    task.message = steps.RunningMessage();
  });
  if (run.Canceled()) return steps.FinishCanceled(run);
  // False means that Prepare has ended the task itself, so neither Finish nor FinishCanceled may
  // follow.
  if (!steps.Prepare(run)) return;
  switch (RunItems(run, steps)) {
    case TaskSteps::Next::Continue: break;
    case TaskSteps::Next::Canceled: return steps.FinishCanceled(run);
    case TaskSteps::Next::Ended: return;
  }
  // The lanes check before an item, not after it, so a cancel during the last item is first
  // noticed here.
  if (run.Canceled()) return steps.FinishCanceled(run);
  steps.Finish(run);
}

}  // namespace

TaskRuntime::TaskRuntime(std::shared_ptr<const EventSink> events)
    : events_(std::move(events)), pool_(std::make_shared<PhotoTaskPool>()), syncs_(std::make_shared<SyncTally>()) {}

TaskRuntime::~TaskRuntime() = default;

std::vector<std::string> TaskRuntime::Start(std::vector<TaskJob> jobs, const std::string& startFailure) {
  std::vector<TaskJob> toRun;
  const std::vector<std::string> ids = Register(jobs, toRun);
  // Published once Register has let go of mutex_, so no event goes out while it is held.
  for (const TaskJob& job : toRun) PublishHeader(job.task.id);
  if (toRun.empty()) return ids;
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so that a WaitIdle right after Start cannot take the
    // runtime for idle; FailUnstarted takes the count back.
    ++workers_;
  }
  // Shared, so that the jobs are still here when no thread can be started.
  auto pending = std::make_shared<std::vector<TaskJob>>(std::move(toRun));
  try {
    std::thread([self = shared_from_this(), pending] { self->RunWorker(*pending); }).detach();
  } catch (const std::system_error& error) {
    const std::string message = startFailure + error.what();
    FailUnstarted(*pending, message);
    throw std::runtime_error(message);
  }
  return ids;
}

std::vector<std::string> TaskRuntime::Register(std::vector<TaskJob>& jobs, std::vector<TaskJob>& toRun) {
  std::vector<std::string> ids;
  // One lock spans the search and the registration, so two callers cannot both miss each other's
  // task on a folder. Jobs of one batch can join too: two joining jobs for "/out" answer the same
  // id twice and only the first is run.
  std::lock_guard lock(mutex_);
  for (TaskJob& job : jobs) {
    if (job.joinsTaskOnDir) {
      if (std::optional<std::string> filling = TaskFillingLocked(job.dir)) {
        ids.push_back(std::move(*filling));
        continue;
      }
    }
    ids.push_back(job.task.id);
    pool_->Add(job.task);
    // A job without a folder leases nothing. The entry is built before the job is moved away
    // below, since it reads the job's id, folder and sync plan.
    live_[job.task.id] = LiveTask{job.dir, false, !job.dir.empty(), job.joinsTaskOnDir, NewSender(job)};
    toRun.push_back(std::move(job));
  }
  return ids;
}

// The caller holds mutex_. A canceled task that still runs keeps its lease but will not fill the
// folder, so it cannot be joined; nor can one whose record has left the pool.
std::optional<std::string> TaskRuntime::TaskFillingLocked(const fs::path& dir) const {
  for (const auto& [id, live] : live_) {
    if (!live.joinable || !live.leased || !SameDir(live.dir, dir) || pool_->IsCanceled(id)) continue;
    PhotoTask task;
    if (pool_->Get(id, &task) && isUnfinishedPhotoTaskStatus(task.taskStatus)) return id;
  }
  return std::nullopt;
}

std::shared_ptr<SyncSender> TaskRuntime::NewSender(const TaskJob& job) const {
  if (!job.sync) return nullptr;
  // The reader holds the pool, not the runtime: a sender may outlive both.
  return SyncSender::Start(*job.sync,
                           [pool = pool_, id = job.task.id](PhotoTask* out) { return pool->Get(id, out); },
                           syncs_);
}

void TaskRuntime::RunWorker(std::vector<TaskJob>& jobs) {
  // RunJob turns an exception from the steps into a failed task, so the jobs after it still run.
  for (TaskJob& job : jobs) RunJob(job);
  {
    std::lock_guard lock(mutex_);
    --workers_;
  }
  // A WaitIdle caller may return and drop its runtime as soon as the lock is free; the worker's
  // own reference keeps changed_ alive for this call.
  changed_.notify_all();
}

void TaskRuntime::RunJob(TaskJob& job) {
  const std::string& id = job.task.id;
  std::shared_ptr<SyncSender> sender;
  bool canceled = false;
  {
    // Under the lock that Cancel takes: a task canceled while queued has
    // given up its lease and must never start to write.
    std::lock_guard lock(mutex_);
    // Register made this entry and only EndJob erases it, so the lookup finds it even when the
    // record was removed from the pool.
    LiveTask& live = live_[id];
    sender = live.sender;
    canceled = pool_->IsCanceled(id);
    // Once this is set, Cancel leaves the lease in place and the folder is freed only by EndJob.
    live.running = !canceled;
  }
  // TaskRun gets a plain pointer; the local shared_ptr keeps the sender alive while the steps use
  // it.
  TaskRun run(id, *pool_, events_.get(), sender.get());
  try {
    canceled ? job.steps->FinishCanceled(run) : Drive(run, *job.steps);
  } catch (const std::exception& error) {
    run.Fail(std::string("任务意外中止：") + error.what());
  } catch (...) {
    run.Fail("任务意外中止");
  }
  EndJob(id);
}

void TaskRuntime::EndJob(const std::string& id) {
  PhotoTask last;
  // Read before the sender is closed, as this is the last state it is given; a task removed
  // meanwhile closes with nullopt.
  const bool present = pool_->Get(id, &last);
  std::shared_ptr<SyncSender> sender;
  {
    std::lock_guard lock(mutex_);
    const auto found = live_.find(id);
    if (found != live_.end()) {
      sender = std::move(found->second.sender);
      live_.erase(found);
    }
  }
  changed_.notify_all();
  if (sender) sender->Close(present ? std::optional<PhotoTask>(std::move(last)) : std::nullopt);
}

void TaskRuntime::FailUnstarted(std::vector<TaskJob>& jobs, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    // No notify here: Start passes at least one job, and the EndJob calls below wake the waiters.
    --workers_;
  }
  for (TaskJob& job : jobs) {
    std::shared_ptr<SyncSender> sender;
    {
      std::lock_guard lock(mutex_);
      sender = live_[job.task.id].sender;
    }
    TaskRun(job.task.id, *pool_, events_.get(), sender.get()).Fail(message);
    EndJob(job.task.id);
  }
}

void TaskRuntime::Cancel(std::string_view id) {
  bool marked = false;
  {
    std::lock_guard lock(mutex_);
    marked = pool_->Cancel(id);
    const auto found = live_.find(id);
    // A queued task has written nothing, so its folder is free at once. A running one may be in
    // the middle of a file and keeps the lease until EndJob.
    if (found != live_.end() && !found->second.running) found->second.leased = false;
  }
  changed_.notify_all();
  if (marked) PublishHeader(id);
}

void TaskRuntime::Remove(std::string_view id) {
  if (pool_->Remove(id)) PublishRemoved(id);
}

void TaskRuntime::RetainUnfinished() {
  for (const std::string& id : pool_->RetainUnfinished()) PublishRemoved(id);
}

std::vector<fs::path> TaskRuntime::LeasedDirs() const {
  std::lock_guard lock(mutex_);
  std::vector<fs::path> dirs;
  for (const auto& [id, live] : live_) {
    // A folder leased by two tasks is listed twice.
    if (live.leased) dirs.push_back(live.dir);
  }
  return dirs;
}

bool TaskRuntime::ReleaseDir(const fs::path& dir, std::chrono::milliseconds limit) {
  std::vector<std::string> holders;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, live] : live_) {
      if (live.leased && SameDir(live.dir, dir)) holders.push_back(id);
    }
  }
  // Cancel takes mutex_ itself, which is why the ids are collected first and the lock is released
  // before this loop.
  for (const std::string& id : holders) Cancel(id);
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // Looks at all live tasks, not just the holders found above: a task that leases the folder
    // after that search is not canceled here, yet is waited for.
    for (const auto& [id, live] : live_) {
      if (live.leased && SameDir(live.dir, dir)) return false;
    }
    return true;
  });
}

std::size_t TaskRuntime::WorkerCount() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

bool TaskRuntime::WaitIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return workers_ == 0; });
}

bool TaskRuntime::DrainSyncs(std::chrono::milliseconds limit) const { return syncs_->WaitAllDone(limit); }

void TaskRuntime::PublishHeader(std::string_view id) const {
  if (!events_) return;
  PhotoTask task;
  if (pool_->Get(id, &task)) events_->Publish(kTaskEventName, taskEventJson(task, nullptr));
}

void TaskRuntime::PublishRemoved(std::string_view id) const {
  if (events_) events_->Publish(kTaskEventName, taskRemovedEventJson(id));
}

}  // namespace lum::mac
