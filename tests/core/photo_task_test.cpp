/*
 * Exercises the photo task record and the pool that shares such records between threads. The
 * record tests build a task with makeTask, pass it through one function and compare the exact
 * result, so JSON text, ids, cancel texts and path forms are all pinned. The pool tests reach
 * stored tasks through pool calls: Get and List hand out copies, and Update changes the stored
 * record inside a callback. The last test runs workers, a canceller, a lister and a cleaner
 * against one pool and uses isConsistent as the rule that every snapshot must meet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "photo_task.h"

namespace lum {
namespace {

// The type is fixed to "cache", which also decides the cancel text, so a test that wants another
// text overwrites taskType afterwards.
PhotoTask makeTask(std::string id, std::string status = "running", int total = 0) {
  PhotoTask task;
  task.id = std::move(id);
  task.taskType = "cache";
  task.taskStatus = std::move(status);
  task.totalCount = total;
  return task;
}

TEST(PhotoTaskJson, WritesMembersInOrderWithAbsentOptionalsAsNull) {
  // The members left unset fall into two groups: orderLineNo, remark and finishedTime are written
  // as null, while orderLineId, orderNo, targetDir and message are written as empty strings.
  PhotoTask task = makeTask("t1", "waiting", 2);
  task.orderId = "O1";
  task.orderStatus = "已付款";
  task.startedTime = "1718000000123";
  task.files.push_back({"t1-1", "a.jpg", "zet-photo://1", "/out", "failed", "网络错误"});
  EXPECT_EQ(task.toJson().dump(),
            R"({"id":"t1","taskType":"cache","orderId":"O1","orderLineId":"","orderNo":"","orderLineNo":null,)"
            R"("orderStatus":"已付款","targetDir":"","totalCount":2,"successCount":0,"duplicateCount":0,)"
            R"("failCount":0,"taskStatus":"waiting","currentFileName":"","message":"","remark":null,)"
            R"("startedTime":"1718000000123","finishedTime":null,"files":[{"id":"t1-1","fileName":"a.jpg",)"
            R"("sourcePath":"zet-photo://1","storagePath":"/out","taskStatus":"failed","message":"网络错误"}]})");
  // A null has to read back as the same empty value that was written as null, or the second dump
  // would differ from the first.
  EXPECT_EQ(PhotoTask::fromJson(task.toJson()).toJson().dump(), task.toJson().dump());

  // The text written directly is the same, escapes included.
  const PhotoTaskFile odd{"t1-2", "a\"b\\c\n\x01.jpg", "", "/", "waiting", "中"};
  std::string text;
  odd.appendJson(text);
  EXPECT_EQ(text, odd.toJson().dump());
}

TEST(PhotoTaskJson, ReadsForeignKindsAsDefaults) {
  const Json value = Json::parse(
      R"({"id":5,"orderLineNo":null,"totalCount":"3","failCount":2.9,"successCount":-1,"taskStatus":false,)"
      R"("files":[{"taskStatus":1,"fileName":"b.jpg"},7]})",
      nullptr);
  const PhotoTask task = PhotoTask::fromJson(value);
  EXPECT_EQ(task.id, "");
  EXPECT_EQ(task.orderLineNo, "");
  // A string is not converted, so "3" gives 0, whereas 2.9 is a number and loses its fraction to
  // become 2. A negative count passes through unclamped.
  EXPECT_EQ(task.totalCount, 0);
  EXPECT_EQ(task.failCount, 2);
  EXPECT_EQ(task.successCount, -1);
  EXPECT_EQ(task.taskStatus, "waiting");
  // The element 7 is no object, yet it still takes a slot with default members, so positions in
  // files match positions in the JSON array.
  ASSERT_EQ(task.files.size(), 2u);
  EXPECT_EQ(task.files[0].taskStatus, "waiting");
  EXPECT_EQ(task.files[0].fileName, "b.jpg");
  EXPECT_EQ(PhotoTask::fromJson(Json::parse(R"({"files":{}})", nullptr)).files.size(), 0u);
}

TEST(PhotoTaskIds, CarryTimePrefixPositionAndAProcessWideCounter) {
  const std::string first = nextPhotoTaskId("export", 1);
  const std::string second = nextPhotoTaskId("export", 1);
  // Thirteen digits hold a millisecond Unix time from 2001 until 2286.
  const std::regex shape(R"((\d{13})-export-1-(\d+))");
  std::smatch a;
  std::smatch b;
  ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
  ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
  // The exact step of one holds because no other thread draws an id between the two calls; the
  // threads of this test start later.
  EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
  // Comparing the times as text gives the right order because both have the same number of digits.
  EXPECT_LE(a[1].str(), nowMillisText());

  // Unique across threads even within one millisecond.
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector and the outer vector is not resized, so the id generator
  // is the only state the threads share.
  for (auto& ids : made) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 500; ++i) ids.push_back(nextPhotoTaskId("cache", 2));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> unique;
  for (const auto& ids : made) unique.insert(ids.begin(), ids.end());
  // Four threads make 500 ids each; a single duplicate would collapse in the set and leave 1999.
  EXPECT_EQ(unique.size(), 2000u);
}

TEST(PhotoTaskCancel, FillsFailuresUpToTheTotalAndLeavesFinishedTasksAlone) {
  // A cancel sets the failures to the total minus the successes, so 10 - 3 = 7 replaces the 1
  // already counted. With 3 successes out of 2 the difference would be -1, and the count stays at
  // 0. An unknown status such as "mystery" is treated as unfinished and is canceled too.
  const struct {
    std::string type;
    std::string status;
    int total, success, fail;
    std::string wantStatus;
    int wantSuccess, wantFail;
    std::string wantMessage;
  } cases[] = {
      {"export", "running", 10, 3, 1, "failed", 3, 7, "用户取消导出"},
      {"cache", "waiting", 2, 3, 0, "failed", 3, 0, "用户取消缓存"},
      {"import", "mystery", 1, 0, 0, "failed", 0, 1, "用户取消导入"},
      {"cache", "success", 4, 4, 0, "success", 4, 0, ""},
      {"cache", "partial_success", 4, 3, 1, "partial_success", 3, 1, ""},
  };
  for (const auto& c : cases) {
    PhotoTask task = makeTask("t", c.status, c.total);
    task.taskType = c.type;
    task.successCount = c.success;
    task.failCount = c.fail;
    task.currentFileName = "a.jpg";
    applyPhotoTaskCancel(&task);
    EXPECT_EQ(task.taskStatus, c.wantStatus) << c.status;
    EXPECT_EQ(task.successCount, c.wantSuccess) << c.status;
    EXPECT_EQ(task.failCount, c.wantFail) << c.status;
    EXPECT_EQ(task.remark, c.wantMessage) << c.status;
    EXPECT_EQ(task.message, c.wantMessage) << c.status;
    // The wanted status differs from the given one exactly in the canceled rows. Those must lose
    // the file name and gain a finish time, while the finished rows keep "a.jpg" and their empty
    // finish time.
    EXPECT_EQ(task.currentFileName.empty(), c.wantStatus != c.status) << c.status;
    EXPECT_EQ(task.finishedTime.empty(), c.wantStatus == c.status) << c.status;
  }
  applyPhotoTaskCancel(nullptr);
}

TEST(PhotoTaskText, NormalisesTenantsServerUrlsAndDisplayPaths) {
  EXPECT_EQ(normalizeTenantId("  "), "1");
  EXPECT_EQ(normalizeTenantId(" 42 \r\n"), "42");

  // Blanks and trailing slashes are dropped first, and if nothing remains the local default is
  // used. The search for an existing scheme is case sensitive, so an upper-case one is taken for
  // part of a host and gets the prefix as well.
  const struct {
    std::string in, out;
  } urls[] = {
      {"", "http://127.0.0.1:18765"},
      {" \t/// ", "http://127.0.0.1:18765"},
      {"192.168.1.5:18765///", "http://192.168.1.5:18765"},
      {"https://srv/", "https://srv"},
      {"http://srv/api", "http://srv/api"},
      {"HTTP://srv", "http://HTTP://srv"},
  };
  for (const auto& c : urls) EXPECT_EQ(normalizeServerUrl(c.in), c.out) << c.in;

  // The separator follows the folder: the drive-letter rows are joined with a backslash even after
  // trailing forward slashes were cut, the others with a slash. A blank file name gives the folder
  // alone, but a name that merely starts with a blank keeps it.
  const struct {
    std::string dir, file, out;
  } paths[] = {
      {"/out/", "a.jpg", "/out/a.jpg"},
      {"C:\\out\\", "a.jpg", "C:\\out\\a.jpg"},
      {"C:\\out/x//", "a.jpg", "C:\\out/x\\a.jpg"},
      {"/out", "  ", "/out"},
      {"/", "a.jpg", "/a.jpg"},
      {"out", " a.jpg", "out/ a.jpg"},
  };
  for (const auto& c : paths) EXPECT_EQ(targetFileDisplayPath(c.dir, c.file), c.out) << c.dir << c.file;
}

TEST(PhotoTaskPool, StoresCopiesAndListsNewestFirst) {
  PhotoTaskPool pool;
  pool.Add(makeTask("1718000000001-cache-1-0"));
  pool.Add(makeTask("1718000000003-export-1-2"));
  pool.Add(makeTask("1718000000002-cache-2-1"));
  // The id is the same as in the previous call, so this replaces the stored task and the size
  // stays at 3.
  pool.Add(makeTask("1718000000002-cache-2-1", "success"));
  EXPECT_EQ(pool.size(), 3u);

  std::vector<std::string> ids;
  for (const PhotoTask& task : pool.List()) ids.push_back(task.id);
  // The order comes from the time at the front of the id, not from the order of adding: the task
  // ending in 003 was added second and is listed first.
  EXPECT_EQ(ids, (std::vector<std::string>{"1718000000003-export-1-2", "1718000000002-cache-2-1",
                                           "1718000000001-cache-1-0"}));

  PhotoTask copy;
  ASSERT_TRUE(pool.Get("1718000000002-cache-2-1", &copy));
  EXPECT_EQ(copy.taskStatus, "success");
  // Changes the caller's copy only; the Get after the Update must still read "success".
  copy.taskStatus = "changed outside";
  EXPECT_TRUE(pool.Update("1718000000002-cache-2-1", [](PhotoTask& task) { ++task.successCount; }));
  ASSERT_TRUE(pool.Get("1718000000002-cache-2-1", &copy));
  EXPECT_EQ(copy.taskStatus, "success");
  EXPECT_EQ(copy.successCount, 1);

  EXPECT_FALSE(pool.Get("nope", nullptr));
  // The callback reports a failure if it runs, so this checks the skipped call as well as the
  // return value.
  EXPECT_FALSE(pool.Update("nope", [](PhotoTask&) { ADD_FAILURE() << "ran for a missing task"; }));
  EXPECT_FALSE(pool.Remove("nope"));
  EXPECT_TRUE(pool.Remove("1718000000001-cache-1-0"));
  EXPECT_EQ(pool.size(), 2u);
}

TEST(PhotoTaskPool, CanceledIdsOutliveTheirTasks) {
  PhotoTaskPool pool;
  // Canceling an unknown id leaves a mark but creates no task.
  pool.Cancel("never-added");
  EXPECT_TRUE(pool.IsCanceled("never-added"));
  EXPECT_EQ(pool.size(), 0u);

  pool.Add(makeTask("t", "running", 3));
  EXPECT_FALSE(pool.IsCanceled("t"));
  EXPECT_TRUE(pool.Cancel("t"));
  EXPECT_FALSE(pool.Cancel("t")) << "a finished task is not marked again";
  PhotoTask task;
  ASSERT_TRUE(pool.Get("t", &task));
  // The second Cancel returned false and must not have raised the revision either.
  EXPECT_EQ(task.revision, 1u) << "the cancel is one change";
  EXPECT_EQ(task.taskStatus, "failed");
  EXPECT_EQ(task.remark, "用户取消缓存");
  EXPECT_EQ(task.failCount, 3);
  EXPECT_TRUE(pool.Remove("t"));
  EXPECT_TRUE(pool.IsCanceled("t"));
}

TEST(PhotoTaskPool, RetainUnfinishedKeepsOnlyWaitingAndRunning) {
  PhotoTaskPool pool;
  // "paused" and the empty status belong to no known state, and both are dropped like finished
  // ones.
  for (const char* status : {"waiting", "running", "success", "partial_success", "failed", "paused", ""}) {
    pool.Add(makeTask(std::string("id-") + status, status));
  }
  // The result names the removed tasks in ascending text order; "id-" comes first because it is a
  // prefix of all the others.
  EXPECT_EQ(pool.RetainUnfinished(),
            (std::vector<std::string>{"id-", "id-failed", "id-partial_success", "id-paused", "id-success"}));
  std::vector<std::string> ids;
  for (const PhotoTask& task : pool.List()) ids.push_back(task.id);
  // These ids carry no time, so the descending text order puts "id-waiting" before "id-running".
  EXPECT_EQ(ids, (std::vector<std::string>{"id-waiting", "id-running"}));
}

// A task is either still running with no failure, or finished: succeeded in
// full, or canceled with every counter and text of the cancel in place.
bool isConsistent(const PhotoTask& task) {
  if (task.taskStatus == "running") return task.failCount == 0 && task.remark.empty() && task.finishedTime.empty();
  if (task.taskStatus == "success") return task.successCount == task.totalCount && task.remark.empty();
  return task.taskStatus == "failed" && task.remark == "用户取消缓存" && task.message == task.remark &&
         task.successCount + task.failCount == task.totalCount && task.currentFileName.empty() &&
         !task.finishedTime.empty();
}

TEST(PhotoTaskPool, ConcurrentWorkersCancelsListsAndRemovalsStayConsistent) {
  constexpr int kWorkers = 4;
  constexpr int kTasksPerWorker = 25;
  constexpr int kFilesPerTask = 40;
  PhotoTaskPool pool;
  // The threads only count violations; the total is checked once after all of them have been
  // joined.
  std::atomic<int> inconsistent{0};
  std::atomic<bool> workersDone{false};

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int t = 0; t < kTasksPerWorker; ++t) {
        const std::string id = "w" + std::to_string(w) + "-t" + std::to_string(t);
        pool.Add(makeTask(id, "running", kFilesPerTask));
        // A cancel can still land between this check and the Update below, which is why the
        // callback looks at the status again.
        for (int f = 0; f < kFilesPerTask && !pool.IsCanceled(id); ++f) {
          pool.Update(id, [&](PhotoTask& task) {
            if (!isConsistent(task)) ++inconsistent;
            if (task.taskStatus != "running") return;
            ++task.successCount;
            task.currentFileName = std::to_string(f) + ".jpg";
            // The last count, the status and the finish time change within one callback. Setting
            // "success" in an earlier Update than the last count would let a reader see a finished
            // task with too few successes.
            if (task.successCount == task.totalCount) {
              task.taskStatus = "success";
              task.currentFileName.clear();
              task.finishedTime = nowMillisText();
            }
          });
        }
      }
    });
  }
  std::thread canceller([&] {
    for (int round = 0; !workersDone; ++round) {
      for (const PhotoTask& task : pool.List()) {
        // Canceling in every third round only gives some tasks the time to finish.
        if (round % 3 == 0) pool.Cancel(task.id);
      }
    }
  });
  std::thread lister([&] {
    while (!workersDone) {
      for (const PhotoTask& task : pool.List()) {
        if (!isConsistent(task)) ++inconsistent;
      }
    }
  });
  std::thread cleaner([&] {
    while (!workersDone) {
      pool.RetainUnfinished();
      for (const PhotoTask& task : pool.List()) {
        // This may remove a task whose worker is still counting; the worker's Update then finds
        // nothing, and its loop ends through the cancel mark.
        if (task.taskStatus == "failed") pool.Remove(task.id);
      }
    }
  });
  for (std::thread& worker : workers) worker.join();
  // The helper threads loop until this flag is set, so it must be raised before they are joined,
  // or the joins would not return.
  workersDone = true;
  canceller.join();
  lister.join();
  cleaner.join();

  EXPECT_EQ(inconsistent.load(), 0);
  for (const PhotoTask& task : pool.List()) {
    EXPECT_TRUE(isConsistent(task)) << task.id;
    // Workers never set "failed" themselves, so a failed task must have its id among the canceled
    // ones.
    EXPECT_TRUE(task.taskStatus != "failed" || pool.IsCanceled(task.id)) << task.id;
  }
}

}  // namespace
}  // namespace lum
