/*
 * Checks how TaskRuntime queues jobs, leases their folders and reports changes, using fake steps
 * that a gate can hold. Where timing matters, a test waits for an event proving that a worker has
 * reached its first step, then acts while that step is stuck at the gate. Opening the gate lets
 * the work finish, and WaitIdle marks the point from which final states can be read. The tests
 * compare the task pool, the leased folders and the recorded events.
 */
#include "task_runtime/task_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "event_sink.h"
#include "fake_steps.h"
#include "json.h"
#include "photo_task.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TaskRuntimeTest : public ::testing::Test {
 protected:
  // Some tests end with a step still at the gate. Opening it first lets the workers finish, and
  // waiting for idle matters because gate_ is the first member destroyed afterwards.
  ~TaskRuntimeTest() override {
    gate_.open();
    EXPECT_TRUE(runtime_->WaitIdle(60s));
  }

  static TaskJob job(const std::string& id, const std::string& dir, bool joins = false, test::Gate* gate = nullptr,
                     bool throws = false) {
    return test::fakeJob(id, dir, joins, gate, throws);
  }

  std::vector<std::string> start(std::vector<TaskJob> jobs) { return runtime_->Start(std::move(jobs), "start: "); }
  std::vector<std::string> start(TaskJob single) {
    std::vector<TaskJob> jobs;
    jobs.push_back(std::move(single));
    return start(std::move(jobs));
  }

  PhotoTask task(const std::string& id) const {
    PhotoTask found;
    EXPECT_TRUE(runtime_->pool().Get(id, &found)) << id;
    return found;
  }

  bool leased(const fs::path& dir) const {
    const std::vector<fs::path> dirs = runtime_->LeasedDirs();
    return std::find(dirs.begin(), dirs.end(), dir) != dirs.end();
  }

  // Waits until the task's worker is in its first step.
  void awaitRunning(const std::string& id) const { events_.waitFor(test::stepStarted(id, 0)); }

  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  // Created between the sink and the runtime, so it already listens when the first task is
  // announced and is destroyed only after the fixture has let go of the runtime.
  test::EventRecorder events_{*sink_};
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(sink_);
  test::Gate gate_;
};

TEST_F(TaskRuntimeTest, RunsTheJobsOfOneStartInOrderAndReportsEveryChange) {
  std::vector<TaskJob> jobs;
  // Only a has the gate. With a held, b stays waiting because the jobs of one start share a single
  // worker.
  jobs.push_back(job("a", "/cache/a", false, &gate_));
  jobs.push_back(job("b", "/cache/b"));
  EXPECT_EQ(start(std::move(jobs)), (std::vector<std::string>{"a", "b"}));
  awaitRunning("a");
  EXPECT_EQ(runtime_->WorkerCount(), 1u);
  EXPECT_EQ(task("b").taskStatus, "waiting");
  EXPECT_TRUE(leased("/cache/a"));
  EXPECT_TRUE(leased("/cache/b")) << "a waiting task holds its folder too";
  EXPECT_FALSE(runtime_->WaitIdle(20ms));

  gate_.open();
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  EXPECT_EQ(runtime_->WorkerCount(), 0u);
  EXPECT_TRUE(runtime_->LeasedDirs().empty());
  for (const char* id : {"a", "b"}) {
    EXPECT_EQ(task(id).taskStatus, "success") << id;
    EXPECT_EQ(task(id).successCount, 2) << id;
  }
  // Each task announces itself, then every change with a greater revision;
  // a's end comes before b starts.
  std::vector<std::string> seen;
  double lastRevision[2] = {-1, -1};
  for (const Json& event : events_.events()) {
    const std::string id = event["id"].asString();
    const int which = id == "a" ? 0 : 1;
    EXPECT_GT(event["revision"].asDouble(), lastRevision[which]) << id;
    lastRevision[which] = event["revision"].asDouble();
    seen.push_back(id + ":" + event["taskStatus"].asString());
    EXPECT_FALSE(event.has("files")) << "events carry no file list";
  }
  EXPECT_EQ(seen.front(), "a:waiting");
  EXPECT_EQ(seen[1], "b:waiting");
  const auto aDone = std::find(seen.begin(), seen.end(), "a:success");
  const auto bRuns = std::find(seen.begin(), seen.end(), "b:running");
  // A missing a:success would give end(), which fails this comparison too.
  EXPECT_LT(aDone, bRuns);
}

TEST_F(TaskRuntimeTest, ACanceledWaitingTaskLetsGoOfItsFolderAtOnceAndNeverRuns) {
  std::vector<TaskJob> jobs;
  jobs.push_back(job("first", "/cache/first", false, &gate_));
  jobs.push_back(job("queued", "/cache/queued"));
  start(std::move(jobs));
  awaitRunning("first");
  // The only worker is held in first, so queued is certain not to have started.
  runtime_->Cancel("queued");
  EXPECT_FALSE(leased("/cache/queued"));
  EXPECT_TRUE(runtime_->ReleaseDir("/cache/queued", 0ms));
  EXPECT_EQ(task("queued").taskStatus, "failed");
  EXPECT_EQ(task("queued").message, "用户取消缓存");
  gate_.open();
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  // Prepare would have set totalCount to 2, so 0 shows that not even that ran.
  EXPECT_EQ(task("queued").totalCount, 0) << "its steps never ran";
  EXPECT_EQ(task("first").taskStatus, "success");
}

TEST_F(TaskRuntimeTest, ASecondStartForAFolderInUseAnswersTheTaskFillingIt) {
  start(job("filling", "/cache/line", true, &gate_));
  awaitRunning("filling");
  // The trailing /. names the same folder, so folders are matched by path and not by raw text.
  // Both jobs allow joining, so the answer is the running task's id and no task called again is
  // created.
  EXPECT_EQ(start(job("again", "/cache/line/.", true)), std::vector<std::string>{"filling"});
  EXPECT_FALSE(runtime_->pool().Get("again", nullptr));
  // An export into the same folder is no second writer of the line.
  EXPECT_EQ(start(job("export", "/cache/line")), std::vector<std::string>{"export"});
  // Once the first is canceled, a new start is a task of its own.
  runtime_->Cancel("filling");
  // filling is still at the gate here: being canceled, not having ended, is what stops others from
  // joining it.
  EXPECT_EQ(start(job("fresh", "/cache/line", true)), std::vector<std::string>{"fresh"});
}

TEST_F(TaskRuntimeTest, ARemovedTaskKeepsItsFolderUntilItsWorkerHasEnded) {
  start(job("removed", "/cache/line", false, &gate_));
  awaitRunning("removed");
  runtime_->Remove("removed");
  // Ordinary events lack the field and read as false through the default.
  events_.waitFor([](const Json& event) { return event["removed"].asBool(false); });
  EXPECT_FALSE(runtime_->pool().Get("removed", nullptr));
  EXPECT_TRUE(leased("/cache/line"));
  // The step in hand does not look at the cancel: the folder stays held.
  EXPECT_FALSE(runtime_->ReleaseDir("/cache/line", 20ms));
  gate_.open();
  // With the gate open this waits until the worker has ended and let go of the folder.
  EXPECT_TRUE(runtime_->ReleaseDir("/cache/line", 60s));
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  EXPECT_FALSE(runtime_->pool().Get("removed", nullptr)) << "its end does not bring it back";
}

TEST_F(TaskRuntimeTest, AStepThatThrowsFailsItsTaskAndTheNextOneStillRuns) {
  // On the worker itself, and on a helper lane of a task whose steps run
  // side by side.
  std::vector<TaskJob> jobs;
  jobs.push_back(job("throws", "/cache/a", false, nullptr, true));
  jobs.push_back(test::fakeJob("throws beside", "/cache/b", false, nullptr, true, 2));
  jobs.push_back(job("next", "/cache/c"));
  start(std::move(jobs));
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  for (const char* id : {"throws", "throws beside"}) {
    EXPECT_EQ(task(id).taskStatus, "failed") << id;
    EXPECT_EQ(task(id).message, "任务意外中止：boom") << id;
  }
  EXPECT_EQ(task("next").taskStatus, "success");
}

TEST_F(TaskRuntimeTest, StepsSideBySideAllRunBeforeTheTaskEnds) {
  // Four lanes for two items: the surplus lanes must not run an item twice, which successCount
  // would show as more than 2.
  start(test::fakeJob("wide", "/cache/a", false, nullptr, false, 4));
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  EXPECT_EQ(task("wide").taskStatus, "success");
  EXPECT_EQ(task("wide").successCount, 2) << "no more lanes than items, each item once";
}

TEST_F(TaskRuntimeTest, ClearingFinishedTasksReportsEachRemoval) {
  start(job("done", "/cache/a"));
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  runtime_->RetainUnfinished();
  EXPECT_EQ(runtime_->pool().size(), 0u);
  // By now the pool is empty, so the page can learn of the removal from this event alone; it holds
  // just the id and the flag.
  const Json removed = events_.waitFor([](const Json& event) { return event.has("removed"); });
  EXPECT_EQ(removed.dump(), R"({"id":"done","removed":true})");
}

}  // namespace
}  // namespace lum::mac
