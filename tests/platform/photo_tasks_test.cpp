/*
 * Calls the list, cancel and clear methods of the photo import tasks through a dispatcher and
 * compares the answers with the runtime's pool. The tasks are fake jobs: one given the gate stays
 * at its first step, one given none runs to success. The start helpers wait for the matching
 * event, so a test acts only once its tasks have reached the intended state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "command_dispatcher.h"
#include "event_recorder.h"
#include "event_sink.h"
#include "fake_steps.h"
#include "json.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "task_runtime/task_runtime.h"

namespace lum::mac {
namespace {

using namespace std::chrono_literals;

// The task methods on a runtime of their own, whose jobs' steps wait at a
// gate until the test ends.
class PhotoTaskHandlersTest : public ::testing::Test {
 protected:
  PhotoTaskHandlersTest() { RegisterPhotoTasks(dispatcher_, runtime_); }
  // The gate must open before the wait, or a held step would keep the runtime busy for the full 60
  // s. The wait matters too: gate_ is destroyed before runtime_, and a step must not still be
  // using it.
  ~PhotoTaskHandlersTest() override {
    gate_.open();
    EXPECT_TRUE(runtime_->WaitIdle(60s));
  }

  // A task held at its first step: "running".
  void startHeld(const std::string& id) {
    start(id, &gate_);
    events_.waitFor(test::stepStarted(id, 0));
  }
  // A task that has run to its end: "success".
  void startFinished(const std::string& id) {
    start(id, nullptr);
    // The id is compared as well, because other tasks report through the same sink.
    events_.waitFor([&](const Json& event) { return event["id"].asString() == id && event["taskStatus"].asString() == "success"; });
  }

  std::string call(std::string_view method, std::string_view params = "{}") const {
    return dispatcher_.Dispatch(method, params);
  }

  std::string statusOf(const std::string& id) const {
    PhotoTask task;
    return runtime_->pool().Get(id, &task) ? task.taskStatus : "gone";
  }

 private:
  void start(const std::string& id, test::Gate* gate) {
    std::vector<TaskJob> jobs;
    jobs.push_back(test::fakeJob(id, "/cache/" + id, false, gate));
    runtime_->Start(std::move(jobs), "");
  }

 protected:
  // The sink comes first because both the recorder and the runtime are built from it.
  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  test::EventRecorder events_{*sink_};
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(sink_);
  test::Gate gate_;
  CommandDispatcher dispatcher_;
};

TEST_F(PhotoTaskHandlersTest, ListsTasksNewestFirst) {
  EXPECT_EQ(call("list_photo_import_tasks"), "[]");
  startHeld("1718000000001-cache-1-0");
  startFinished("1718000000001-cache-2-1");
  startHeld("1718000000002-export-1-2");
  const Json tasks = Json::parse(call("list_photo_import_tasks"), nullptr);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks.at(0)["id"].asString(), "1718000000002-export-1-2");
  EXPECT_EQ(tasks.at(1)["id"].asString(), "1718000000001-cache-2-1");
  EXPECT_EQ(tasks.at(2).dump(), runtime_->pool().List().back().toJson().dump());
}

TEST_F(PhotoTaskHandlersTest, CancelMarksUnfinishedTasksAtOnce) {
  startHeld("running");
  startFinished("done");
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"running"})"), "null");
  // "running" is entry 0 although "done" was started later, so start order alone does not decide
  // the list. The orders expected here and in the list test both agree with descending ids.
  const Json task = Json::parse(call("list_photo_import_tasks"), nullptr).at(0);
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["remark"].asString(), "用户取消缓存");
  // The task was held before any success, so cancelling counts the whole 2 as failed.
  EXPECT_EQ(task["failCount"].asInt(), 2);
  // The page hears of it without asking.
  const Json event = events_.waitFor([](const Json& e) { return e["remark"].asString() == "用户取消缓存"; });
  EXPECT_EQ(event["id"].asString(), "running");

  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"done"})"), "null");
  EXPECT_EQ(statusOf("done"), "success");
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"never-used"})"), "null");
  // Cancelling an unknown id still records it as canceled, though no such task exists.
  EXPECT_TRUE(runtime_->pool().IsCanceled("never-used"));
  // An id of another kind reads as "".
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":7})"), "null");
  EXPECT_TRUE(runtime_->pool().IsCanceled(""));
  // Null counts as a missing parameter, unlike the 7 above.
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":null})"),
            R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：taskId"}})");
}

TEST_F(PhotoTaskHandlersTest, ClearRemovesOneOrAllFinished) {
  startHeld("running");
  startFinished("done");
  startFinished("other");
  EXPECT_EQ(call("clear_photo_import_task", R"({"taskId":"other"})"), "null");
  EXPECT_EQ(call("clear_photo_import_task", R"({"taskId":"unknown"})"), "null");
  EXPECT_EQ(statusOf("other"), "gone");
  // Three were started and only "other" is gone; the unknown id removed nothing. Clearing the
  // finished ones then takes "done" and leaves the held task.
  EXPECT_EQ(runtime_->pool().size(), 2u);
  EXPECT_EQ(call("clear_finished_photo_import_tasks"), "null");
  EXPECT_EQ(runtime_->pool().size(), 1u);
  EXPECT_EQ(statusOf("running"), "running");
}

}  // namespace
}  // namespace lum::mac
