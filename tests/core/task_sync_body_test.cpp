/*
 * Checks the request bodies that report a task or one of its files, and the target they are sent
 * to. An order object is built first, by cacheSyncOrder from the order's JSON or by
 * exportSyncOrder from the task itself, and is then passed with the task to taskSyncBody or
 * fileSyncBody. Most bodies are compared as exact text, which pins member order and the choice
 * between null and an empty string. The target is read from a payload and may be absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "json.h"
#include "photo_task.h"
#include "task_sync_body.h"

namespace lum {
namespace {

// A parse error marks the test as failed but does not stop it; the text is printed so that the row
// at fault can be found.
Json parse(const std::string& text) {
  std::string error;
  const Json value = Json::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

PhotoTask runningCacheTask() {
  PhotoTask task;
  task.id = "t1";
  task.taskType = "cache";
  // If a cache body took the id from the task instead of the order object, this text would appear
  // in it and the comparison would fail.
  task.orderId = "ignored: the order decides";
  task.targetDir = "/c/1/O1_L1_1";
  task.totalCount = 2;
  task.successCount = 1;
  task.taskStatus = "running";
  task.message = "缓存中";
  task.startedTime = "1718000000123";
  return task;
}

PhotoTask finishedCacheTask() {
  PhotoTask task = runningCacheTask();
  // One success and one failure add up to the total of 2 and agree with the two files below.
  task.failCount = 1;
  task.taskStatus = "partial_success";
  task.currentFileName = "";
  task.remark = "备注";
  task.finishedTime = "1718000000999";
  task.files = {{"t1-1", "a.jpg", "zet-photo://raw/p1", "/c/1/O1_L1_1", "success", "缓存完成"},
                {"t1-2", "b.jpg", "zet-photo://raw/p2", "/c/1/O1_L1_1", "failed", "下载 preview/p2 失败: HTTP 404"}};
  return task;
}

TEST(TaskSyncBody, TaskBodiesCarryEveryMemberInOrder) {
  PhotoTask running = runningCacheTask();
  running.currentFileName = "a.jpg";
  PhotoTask exported = finishedCacheTask();
  exported.taskType = "export";
  exported.orderId = "E1";
  exported.orderLineNo = "";
  exported.orderStatus = "已付款";
  exported.targetDir = "";
  // Only the succeeded file stays, while the counts are left as they were. The expected body still
  // has a total of 2 and one failure, so the counts come from the task and not from its files.
  exported.files.resize(1);
  // With cacheSyncOrder an empty text stays empty, but a missing orderLineNo or orderStatus
  // becomes null, and an orderId of another kind, such as 7, becomes an empty string. With
  // exportSyncOrder the empty orderLineNo becomes null. In both, fileName repeats currentFileName,
  // or is null when that is empty. An empty targetDir is written as an empty string under its own
  // name but as null under storagePath.
  const struct {
    const char* name;
    PhotoTask task;
    Json order;
    std::string body;
  } cases[] = {
      {"cache task without current file; order without line number, empty status",
       runningCacheTask(),
       cacheSyncOrder(parse(R"({"orderId":"O1","orderLineId":"L1","orderNo":"N1","orderStatus":""})")),
       R"({"externalTaskId":"t1","orderId":"O1","orderLineId":"L1","orderNo":"N1","orderLineNo":null,)"
       R"("orderStatus":"","taskType":"cache","fileName":null,"storagePath":"/c/1/O1_L1_1",)"
       R"("targetDir":"/c/1/O1_L1_1","taskStatus":"running","totalCount":2,"successCount":1,"duplicateCount":0,)"
       R"("failCount":0,"currentFileName":"","message":"缓存中","remark":null,"startedTime":"1718000000123",)"
       R"("finishedTime":null,"files":[]})"},
      {"cache task on a file; order members of other kinds", running,
       cacheSyncOrder(parse(R"({"orderId":7,"orderLineNo":"","orderStatus":null})")),
       R"({"externalTaskId":"t1","orderId":"","orderLineId":"","orderNo":"","orderLineNo":"","orderStatus":null,)"
       R"("taskType":"cache","fileName":"a.jpg","storagePath":"/c/1/O1_L1_1","targetDir":"/c/1/O1_L1_1",)"
       R"("taskStatus":"running","totalCount":2,"successCount":1,"duplicateCount":0,"failCount":0,)"
       R"("currentFileName":"a.jpg","message":"缓存中","remark":null,"startedTime":"1718000000123",)"
       R"("finishedTime":null,"files":[]})"},
      {"finished cache task with files", finishedCacheTask(),
       cacheSyncOrder(parse(R"({"orderId":"O1","orderLineId":"L1","orderLineNo":"L-1"})")),
       R"({"externalTaskId":"t1","orderId":"O1","orderLineId":"L1","orderNo":"","orderLineNo":"L-1",)"
       R"("orderStatus":null,"taskType":"cache","fileName":null,"storagePath":"/c/1/O1_L1_1",)"
       R"("targetDir":"/c/1/O1_L1_1","taskStatus":"partial_success","totalCount":2,"successCount":1,)"
       R"("duplicateCount":0,"failCount":1,"currentFileName":"","message":"缓存中","remark":"备注",)"
       R"("startedTime":"1718000000123","finishedTime":"1718000000999","files":[{"id":"t1-1","fileName":"a.jpg",)"
       R"("sourcePath":"zet-photo://raw/p1","storagePath":"/c/1/O1_L1_1","taskStatus":"success",)"
       R"("message":"缓存完成"},{"id":"t1-2","fileName":"b.jpg","sourcePath":"zet-photo://raw/p2",)"
       R"("storagePath":"/c/1/O1_L1_1","taskStatus":"failed","message":"下载 preview/p2 失败: HTTP 404"}]})"},
      {"export task: order from the record, empty texts as null", exported, exportSyncOrder(exported),
       R"({"externalTaskId":"t1","orderId":"E1","orderLineId":"","orderNo":"","orderLineNo":null,)"
       R"("orderStatus":"已付款","taskType":"export","fileName":null,"storagePath":null,"targetDir":"",)"
       R"("taskStatus":"partial_success","totalCount":2,"successCount":1,"duplicateCount":0,"failCount":1,)"
       R"("currentFileName":"","message":"缓存中","remark":"备注","startedTime":"1718000000123",)"
       R"("finishedTime":"1718000000999","files":[{"id":"t1-1","fileName":"a.jpg",)"
       R"("sourcePath":"zet-photo://raw/p1","storagePath":"/c/1/O1_L1_1","taskStatus":"success",)"
       R"("message":"缓存完成"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(taskSyncBody(c.task, c.order), c.body) << c.name;
}

TEST(TaskSyncBody, FileBodiesCountTheFileAlone) {
  PhotoTask task = finishedCacheTask();
  const Json order = cacheSyncOrder(parse(R"({"orderId":"O1","orderLineId":"L1","orderNo":"N1"})"));
  // A duplicate also counts as a success, so its row has both at 1. A waiting file counts nowhere,
  // which leaves all three at 0 although the total is 1.
  const struct {
    const char* status;
    const char* counts;
  } cases[] = {
      {"success", R"("successCount":1,"duplicateCount":0,"failCount":0)"},
      {"duplicate", R"("successCount":1,"duplicateCount":1,"failCount":0)"},
      {"failed", R"("successCount":0,"duplicateCount":0,"failCount":1)"},
      {"waiting", R"("successCount":0,"duplicateCount":0,"failCount":0)"},
  };
  for (const auto& c : cases) {
    // Works on a copy so that the rows differ in status alone; the message stays the one of the
    // failed file even in the success row.
    PhotoTaskFile file = task.files[1];
    file.taskStatus = c.status;
    // The external id is the file's own "t1-2" and the total is 1, not the task's 2. The times and
    // targetDir are taken from the task, since a file record holds neither.
    EXPECT_EQ(fileSyncBody(task, file, order),
              R"({"externalTaskId":"t1-2","orderId":"O1","orderLineId":"L1","orderNo":"N1","orderLineNo":null,)"
              R"("orderStatus":null,"taskType":"cache","fileName":"b.jpg","sourcePath":"zet-photo://raw/p2",)"
              R"("storagePath":"/c/1/O1_L1_1","targetDir":"/c/1/O1_L1_1","taskStatus":")" +
                  std::string(c.status) + R"(","totalCount":1,)" + c.counts +
                  R"(,"currentFileName":null,"message":"下载 preview/p2 失败: HTTP 404",)"
                  R"("startedTime":"1718000000123","finishedTime":"1718000000999"})")
        << c.status;
  }
  // Times that are not set must be sent as null and not as empty strings.
  task.startedTime.clear();
  task.finishedTime.clear();
  const Json body = parse(fileSyncBody(task, task.files[0], order));
  EXPECT_TRUE(body["startedTime"].isNull());
  EXPECT_TRUE(body["finishedTime"].isNull());
}

TEST(TaskSyncBody, TargetFromThePayload) {
  // apiBase decides whether anything is sent: if it is missing, empty, no string or nothing but a
  // slash, there is no target. Trailing slashes are cut before the fixed path is added, so a base
  // with three of them gives the same address as one with none.
  const struct {
    const char* payload;
    const char* url;  // null: nothing is sent
    const char* token;
    const char* tenant;
  } cases[] = {
      {R"({})", nullptr, "", ""},
      {R"({"apiBase":""})", nullptr, "", ""},
      {R"({"apiBase":"/"})", nullptr, "", ""},
      {R"({"apiBase":7})", nullptr, "", ""},
      {R"({"apiBase":"http://h/api","accessToken":"k","tenantId":" 7 "})",
       "http://h/api/store/photo/import/tasks/sync", "k", " 7 "},
      {R"({"apiBase":"http://h/api///","accessToken":5,"tenantId":null})",
       "http://h/api/store/photo/import/tasks/sync", "", ""},
  };
  for (const auto& c : cases) {
    const auto target = taskSyncTarget(parse(c.payload));
    if (!c.url) {
      EXPECT_FALSE(target) << c.payload;
      // There is no target to look into for this row, so the member checks below are skipped.
      continue;
    }
    ASSERT_TRUE(target) << c.payload;
    EXPECT_EQ(target->url, c.url) << c.payload;
    EXPECT_EQ(target->token, c.token) << c.payload;
    // The tenant id is handed on with its blanks, " 7 " staying as it is. A token or tenant that
    // is no string reads as empty, and the target still exists.
    EXPECT_EQ(target->tenantId, c.tenant) << c.payload;
  }
}

}  // namespace
}  // namespace lum
