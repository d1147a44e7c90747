/*
 * Checks the wording of a finished task's notification, the line between a failure and a cancel,
 * and which event texts are read as tasks. The two helpers build tasks for the first two groups:
 * one sets counts and status, the other adds the marks of a cancel on top. The words depend on
 * type, status, counts, message, remark and target folder together, so the cases vary these in
 * combination.
 */
#include "desktop/task_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace lum::mac {
namespace {

// The total is the sum of the three counts, so every photo is accounted for: 40 + 60 + 0 makes
// 100.
PhotoTask ended(std::string_view type, std::string_view status, int success, int duplicate, int failed,
                std::string message = {}) {
  PhotoTask task;
  task.id = "t1";
  task.taskType = type;
  task.orderId = "DEMO-1001";
  task.orderLineId = "L2";
  task.taskStatus = status;
  task.successCount = success;
  task.duplicateCount = duplicate;
  task.failCount = failed;
  task.totalCount = success + duplicate + failed;
  task.message = std::move(message);
  return task;
}

// A canceled task still has the failed status. What sets it apart is the cancel text for its type
// standing in the remark as well as in the message.
PhotoTask canceled(std::string_view type) {
  PhotoTask task = ended(type, kStatusFailed, 3, 0, 7, canceledMessageForTaskType(type));
  task.remark = task.message;
  return task;
}

TEST(TaskOutcome, WordsSayWhatHappenedToWhichLine) {
  PhotoTask exported = ended(kTaskTypeExport, kStatusSuccess, 12, 0, 0, "导出完成");
  exported.targetDir = "/home/studio/交付";
  // Duplicates count as done, so 40 and 60 read as 100 / 100. A failure message that says more
  // than the title replaces the counts, as with the full disk, and an export with a target folder
  // names it at the end.
  struct Case {
    PhotoTask task;
    const char* title;
    const char* body;
  } cases[] = {
      {ended(kTaskTypeCache, kStatusSuccess, 40, 60, 0, "缓存完成"), "缓存完成",
       "订单 DEMO-1001 / 订单行 L2：已缓存 100 / 100 张"},
      {ended(kTaskTypeCache, kStatusPartialSuccess, 90, 0, 10, "部分缓存成功"), "缓存部分完成",
       "订单 DEMO-1001 / 订单行 L2：已缓存 90 / 100 张，失败 10 张"},
      // The bare status word says nothing the title does not: the counts do.
      {ended(kTaskTypeCache, kStatusFailed, 0, 0, 5, "缓存失败"), "缓存失败",
       "订单 DEMO-1001 / 订单行 L2：已缓存 0 / 5 张，失败 5 张"},
      {ended(kTaskTypeCache, kStatusFailed, 0, 0, 5, "磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存"),
       "缓存失败", "订单 DEMO-1001 / 订单行 L2：磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存"},
      {exported, "导出完成", "订单 DEMO-1001 / 订单行 L2：已导出 12 / 12 张，在 /home/studio/交付"},
      {ended(kTaskTypeExport, kStatusFailed, 0, 0, 3, "导出失败，失败 3 张"), "导出失败",
       "订单 DEMO-1001 / 订单行 L2：导出失败，失败 3 张"},
      {canceled(kTaskTypeCache), "缓存已取消", "订单 DEMO-1001 / 订单行 L2：已缓存 3 / 10 张，失败 7 张"},
      {canceled(kTaskTypeExport), "导出已取消", "订单 DEMO-1001 / 订单行 L2：已导出 3 / 10 张，失败 7 张"},
  };
  for (const Case& c : cases) {
    const TaskOutcomeText text = taskOutcomeText(c.task);
    EXPECT_EQ(text.title, c.title) << c.task.taskType << " " << c.task.taskStatus << " " << c.task.message;
    EXPECT_EQ(text.body, c.body) << c.task.taskType << " " << c.task.taskStatus << " " << c.task.message;
  }
}

// Partial success is not a failure either, even with failed photos: the status has to be failed
// and the cancel remark absent.
TEST(TaskOutcome, ACancelIsNotAFailure) {
  EXPECT_TRUE(isFailedTask(ended(kTaskTypeCache, kStatusFailed, 0, 0, 1, "缓存失败")));
  EXPECT_FALSE(isFailedTask(canceled(kTaskTypeExport)));
  EXPECT_TRUE(isCanceledTask(canceled(kTaskTypeExport)));
  // The cancel text alone, without the host's remark, is an ordinary failure.
  EXPECT_TRUE(isFailedTask(ended(kTaskTypeExport, kStatusFailed, 0, 0, 1, "用户取消导出")));
  EXPECT_FALSE(isFailedTask(ended(kTaskTypeCache, kStatusPartialSuccess, 1, 0, 1)));
}

TEST(TaskOutcome, EventsOfTasksOnly) {
  // Fields that are not the task's own, such as the nested file with its separate status, do not
  // keep the event from being read.
  const auto task = taskOfEvent(
      R"({"id":"7","taskType":"export","orderId":"O","orderLineId":"L","taskStatus":"running","totalCount":4,)"
      R"("successCount":1,"revision":9,"file":{"index":0,"taskStatus":"success"}})");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "7");
  EXPECT_EQ(task->taskType, "export");
  EXPECT_EQ(task->successCount, 1);
  EXPECT_EQ(task->totalCount, 4);
  // Respectively a removal notice, JSON that is not an object, broken JSON, and a status without
  // an id.
  for (const char* other : {R"({"id":"7","removed":true})", "[]", "{", R"({"taskStatus":"failed"})"}) {
    EXPECT_FALSE(taskOfEvent(other)) << other;
  }
}

}  // namespace
}  // namespace lum::mac
