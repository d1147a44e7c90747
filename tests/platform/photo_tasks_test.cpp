#include <gtest/gtest.h>

#include <string>

#include "command_dispatcher.h"
#include "json.h"
#include "photo_task.h"
#include "photo_tasks.h"

namespace lum::mac {
namespace {

// The pool is process-wide: each test starts from an empty one.
class PhotoTaskHandlersTest : public ::testing::Test {
 protected:
  PhotoTaskHandlersTest() : pool_(PhotoTaskPoolInstance()) {
    RegisterPhotoTasks(dispatcher_);
    for (const PhotoTask& task : pool_.List()) pool_.Remove(task.id);
  }

  void add(const std::string& id, const std::string& status, const std::string& type = "cache") {
    PhotoTask task;
    task.id = id;
    task.taskType = type;
    task.taskStatus = status;
    task.totalCount = 4;
    task.successCount = 1;
    pool_.Add(task);
  }

  std::string call(std::string_view method, std::string_view params = "{}") const {
    return dispatcher_.Dispatch(method, params);
  }

  std::string statusOf(const std::string& id) const {
    PhotoTask task;
    return pool_.Get(id, &task) ? task.taskStatus : "gone";
  }

  PhotoTaskPool& pool_;
  CommandDispatcher dispatcher_;
};

TEST_F(PhotoTaskHandlersTest, ListsTasksNewestFirst) {
  EXPECT_EQ(call("list_photo_import_tasks"), "[]");
  add("1718000000001-cache-1-0", "running");
  add("1718000000001-cache-2-1", "waiting");
  add("1718000000002-export-1-2", "waiting", "export");
  const Json tasks = Json::parse(call("list_photo_import_tasks"), nullptr);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks.at(0)["id"].asString(), "1718000000002-export-1-2");
  EXPECT_EQ(tasks.at(1)["id"].asString(), "1718000000001-cache-2-1");
  EXPECT_EQ(tasks.at(2).dump(), pool_.List().back().toJson().dump());
}

TEST_F(PhotoTaskHandlersTest, CancelMarksUnfinishedTasksAtOnce) {
  add("running", "running", "export");
  add("done", "success");
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"running"})"), "null");
  const Json task = Json::parse(call("list_photo_import_tasks"), nullptr).at(0);
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["remark"].asString(), "用户取消导出");
  EXPECT_EQ(task["failCount"].asInt(), 3);

  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"done"})"), "null");
  EXPECT_EQ(statusOf("done"), "success");
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"never-used"})"), "null");
  EXPECT_TRUE(pool_.IsCanceled("never-used"));
  // An id of another kind reads as "".
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":7})"), "null");
  EXPECT_TRUE(pool_.IsCanceled(""));
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":null})"),
            R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：taskId"}})");
}

TEST_F(PhotoTaskHandlersTest, ClearRemovesOneOrAllFinished) {
  for (const char* status : {"waiting", "running", "success", "partial_success", "failed"}) add(status, status);
  EXPECT_EQ(call("clear_photo_import_task", R"({"taskId":"waiting"})"), "null");
  EXPECT_EQ(call("clear_photo_import_task", R"({"taskId":"unknown"})"), "null");
  EXPECT_EQ(statusOf("waiting"), "gone");
  EXPECT_EQ(pool_.size(), 4u);
  EXPECT_EQ(call("clear_finished_photo_import_tasks"), "null");
  EXPECT_EQ(pool_.size(), 1u);
  EXPECT_EQ(statusOf("running"), "running");
}

}  // namespace
}  // namespace lum::mac
