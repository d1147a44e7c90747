/*
 * Checks the JSON text of task events: the task's members and revision, followed by the one
 * changed file if a change is given. The expected text is exact, so member order and the use of
 * null are pinned too. A removed task gets a short event of its own.
 */
#include "task_event.h"

#include <gtest/gtest.h>

#include "json.h"
#include "photo_task.h"

namespace lum {
namespace {

PhotoTask cacheTask() {
  PhotoTask task;
  task.id = "T";
  task.taskType = "cache";
  task.taskStatus = "running";
  task.totalCount = 2;
  task.successCount = 1;
  task.startedTime = "1";
  task.revision = 7;
  task.files.push_back({"T-1", "a.jpg", "zet-photo://raw/p1", "/c", "success", "缓存完成"});
  task.files.push_back({"T-2", "b\"c.jpg", "zet-photo://raw/p2", "/c", "running", "缓存中"});
  return task;
}

TEST(TaskEvent, CarriesTheTaskWithoutItsFilesAndTheOneFileThatChanged) {
  const PhotoTask task = cacheTask();
  // The closing brace is left off so that each expectation can either end the object or go on with
  // a file.
  const std::string header =
      R"({"id":"T","taskType":"cache","orderId":"","orderLineId":"","orderNo":"","orderLineNo":null,)"
      R"("orderStatus":null,"targetDir":"","totalCount":2,"successCount":1,"duplicateCount":0,"failCount":0,)"
      R"("taskStatus":"running","currentFileName":"","message":"","remark":null,"startedTime":"1",)"
      R"("finishedTime":null,"revision":7)";
  EXPECT_EQ(taskEventJson(task, nullptr), header + "}");

  Json extra = Json::object();
  extra.set("photoId", Json("p2"));
  // The index counts from 0, so 1 picks T-2. The members of extra come after the index inside the
  // file object.
  const TaskFileChange change{1, extra};
  EXPECT_EQ(taskEventJson(task, &change),
            header + R"(,"file":{"id":"T-2","fileName":"b\"c.jpg","sourcePath":"zet-photo://raw/p2",)"
                     R"("storagePath":"/c","taskStatus":"running","message":"缓存中","index":1,"photoId":"p2"}})");
  // A file the task no longer has is left out rather than invented.
  const TaskFileChange gone{5, Json()};
  EXPECT_EQ(taskEventJson(task, &gone), header + "}");
  // Every event is one JSON object the page can parse.
  std::string error;
  EXPECT_TRUE(Json::parse(taskEventJson(task, &change), &error).isObject()) << error;
}

TEST(TaskEvent, RemovalNamesTheTaskOnly) {
  // The quote in the id shows that it is escaped, not pasted in.
  EXPECT_EQ(taskRemovedEventJson("a\"b"), R"({"id":"a\"b","removed":true})");
}

}  // namespace
}  // namespace lum
