/*
 * Provides task steps whose timing and outcome a test controls, in place of real work. fakeJob
 * wraps them in a job for the runtime, and they report progress through TaskRun::Update. A closed
 * Gate holds a step after it has announced its item, which stepStarted recognizes from the event.
 */
#include "fake_steps.h"

#include <stdexcept>

#include "photo_task.h"
#include "task_runtime/task_run.h"

namespace lum::test {
namespace {

constexpr std::size_t kItems = 2;

class FakeSteps : public mac::TaskSteps {
 public:
  FakeSteps(Gate* gate, bool throws, std::size_t lanes) : gate_(gate), throws_(throws), lanes_(lanes) {}

  const char* RunningMessage() const override { return "working"; }
  bool Prepare(mac::TaskRun& run) override {
    run.Update([](PhotoTask& task) { task.totalCount = static_cast<int>(kItems); });
    return true;
  }
  std::size_t ItemCount() const override { return kItems; }
  std::size_t Parallelism() const override { return lanes_; }
  Next Step(mac::TaskRun& run, std::size_t item) override {
    // Shown before the gate, so a test can see the step begin while it is still held there.
    run.Update([item](PhotoTask& task) { task.currentFileName = "item " + std::to_string(item); });
    if (gate_) gate_->pass();
    // Thrown before the count, so a throwing item adds no success.
    if (throws_) throw std::runtime_error("boom");
    run.Update([](PhotoTask& task) { ++task.successCount; });
    return Next::Continue;
  }
  void Finish(mac::TaskRun& run) override {
    run.Update([](PhotoTask& task) {
      task.taskStatus = kStatusSuccess;
      task.message = "done";
    });
  }
  void FinishCanceled(mac::TaskRun& run) override {
    run.Update([](PhotoTask& task) { applyPhotoTaskCancel(&task); });
  }

 private:
  // Borrowed, may be null, and must outlive the steps that wait on it.
  Gate* gate_;
  bool throws_;
  std::size_t lanes_;
};

}  // namespace

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void Gate::pass() {
  std::unique_lock lock(mutex_);
  // The predicate lets a pass after open() return at once and absorbs spurious wakeups.
  opened_.wait(lock, [this] { return open_; });
}

std::function<bool(const Json&)> stepStarted(const std::string& id, std::size_t item) {
  return [id, item](const Json& event) {
    return event["id"].asString() == id && event["currentFileName"].asString() == "item " + std::to_string(item);
  };
}

mac::TaskJob fakeJob(const std::string& id, const std::string& dir, bool joinsTaskOnDir, Gate* gate, bool throws,
                     std::size_t lanes) {
  mac::TaskJob job;
  job.task.id = id;
  job.task.taskType = std::string(kTaskTypeCache);
  job.dir = dir;
  job.joinsTaskOnDir = joinsTaskOnDir;
  job.steps = std::make_unique<FakeSteps>(gate, throws, lanes);
  return job;
}

}  // namespace lum::test
