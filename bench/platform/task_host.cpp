/*
 * Runs cache, import and export tasks inside the benchmark process and ends the program when one
 * fails or hangs. Commands go through the dispatcher as JSON, while progress comes back as events
 * that OnEvent folds into a per-task record and a running tally under one mutex. WaitFor sleeps
 * until that record satisfies a condition; WaitIdle and DrainSyncs ask the runtime instead. A
 * task's outcome is read from the events, so wait for the task before calling ExpectEnded.
 */
#include "task_host.h"

#include <cstdio>
#include <cstdlib>

#include "bench_host.h"
#include "cache.h"
#include "command_timer.h"
#include "event_sink.h"
#include "export.h"
#include "json.h"
#include "photo_http.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "task_runtime/task_runtime.h"
#include "task_event.h"

namespace lum::bench {
namespace {

// Far beyond any run; reaching it means the benchmark is stuck.
constexpr std::chrono::minutes kWaitLimit{10};
// What the application gives the senders when it quits.
constexpr std::chrono::seconds kQuitSyncDrain{3};

[[noreturn]] void stuck(const char* what) {
  std::fprintf(stderr, "bench: %s took over 10 minutes\n", what);
  std::exit(1);
}

}  // namespace

TaskHost::TaskHost(const std::filesystem::path& cacheRoot)
    : events_(std::make_shared<EventSink>()), runtime_(std::make_shared<mac::TaskRuntime>(events_)) {
  mac::PrepareHttp();
  roots_.Add(cacheRoot.string());
  mac::RegisterCache(dispatcher_, cacheRoot, runtime_);
  mac::RegisterPhotoTasks(dispatcher_, runtime_);
  mac::RegisterExport(dispatcher_, roots_, cacheRoot, runtime_);
  events_->Listen([this](std::string_view name, std::string_view payload) { OnEvent(name, payload); });
}

TaskHost::~TaskHost() {
  // The listener captures `this`, and the mutex and map it uses are destroyed before the runtime,
  // so it is detached before the drain.
  events_->Listen(nullptr);
  runtime_->DrainSyncs(kQuitSyncDrain);
}

std::string TaskHost::Answer(const char* method, const std::string& params) const {
  std::string answer = dispatcher_.Dispatch(method, params);
  exitOnErrorAnswer(method, answer.c_str());
  return answer;
}

std::string TaskHost::Start(const char* method, const std::string& params) const {
  return Json::parse(Answer(method, params), nullptr).at(0).asString();
}

void TaskHost::Cancel(const std::string& id) const {
  Answer("cancel_photo_import_task", Json(Json::Object{{"taskId", Json(id)}}).dump());
}

void TaskHost::ExpectEnded(const std::string& id, std::string_view status) const {
  // An id no event has named gives an empty status, which fails the check like a wrong one.
  const std::string ended = Seen(id).status;
  if (ended != status) {
    std::fprintf(stderr, "bench: task %s ended \"%s\", not \"%.*s\"\n", id.c_str(), ended.c_str(),
                 static_cast<int>(status.size()), status.data());
    std::exit(1);
  }
  Answer("clear_finished_photo_import_tasks", "{}");
}

double TaskHost::CacheToEnd(const std::string& params, bool drainSyncs) const {
  const std::string id = Start("start_photo_cache_tasks", params);
  WaitIdle();
  const double workerEnded = wallSecondsNow();
  // Without the drain the two clock readings are adjacent, so the answer is close to zero.
  if (drainSyncs) DrainSyncs();
  const double senderWait = wallSecondsNow() - workerEnded;
  ExpectEnded(id, kStatusSuccess);
  return senderWait;
}

void TaskHost::WaitIdle() const {
  if (!runtime_->WaitIdle(kWaitLimit)) stuck("a task");
}

void TaskHost::DrainSyncs() const {
  if (!runtime_->DrainSyncs(kWaitLimit)) stuck("the order-service sync");
}

void TaskHost::WaitFor(const std::string& id, const std::function<bool(const TaskSeen&)>& reached) const {
  std::unique_lock lock(mutex_);
  // `reached` runs with mutex_ held, so it must not call Seen or Events, which lock the same
  // mutex.
  const bool done = changed_.wait_for(lock, kWaitLimit, [&] {
    const auto found = seen_.find(id);
    return found != seen_.end() && reached(found->second);
  });
  if (!done) stuck("waiting for a task event");
}

TaskSeen TaskHost::Seen(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = seen_.find(id);
  return found == seen_.end() ? TaskSeen{} : found->second;
}

EventTally TaskHost::Events() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

void TaskHost::OnEvent(std::string_view name, std::string_view payload) {
  if (name != kTaskEventName) return;
  const Json event = Json::parse(payload, nullptr);
  const Json& file = event["file"];
  const std::string fileStatus = file["taskStatus"].asString();
  {
    std::lock_guard lock(mutex_);
    ++tally_.count;
    tally_.bytes += payload.size();
    TaskSeen& seen = seen_[event["id"].asString()];
    // Events published on different threads may cross; the revision orders them.
    const auto revision = static_cast<std::uint64_t>(event["revision"].asInt64());
    // If revision 7 is recorded and 5 arrives late, the status stays that of 7; an equal revision
    // still overwrites. The file counts below skip this test, because a late event still reports a
    // file.
    if (revision >= seen.revision && event.has("taskStatus")) {
      seen.revision = revision;
      seen.status = event["taskStatus"].asString();
    }
    if (fileStatus == kStatusRunning) ++seen.filesStarted;
    if (isTerminalPhotoTaskStatus(fileStatus) || fileStatus == kStatusDuplicate) ++seen.filesDone;
  }
  // Notified after the lock is released, so a woken WaitFor can take the mutex at once.
  changed_.notify_all();
}

}  // namespace lum::bench
