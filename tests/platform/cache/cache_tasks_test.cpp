/*
 * Runs photo cache tasks end to end against a server process and checks where their effects show:
 * the task in the pool, the files and index under the cache root, the recorded events and the sync
 * requests the server logged. A test places photos, often sets faults, starts tasks through the
 * dispatcher and then waits before it reads anything back. Workers and sync senders finish
 * separately, so the sync log needs a drain after the workers are idle. Stalling faults hold a
 * task at a known step, and events tell when it got there.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "byte_units.h"
#include "cache.h"
#include "cache_server.h"
#include "disk_checks.h"
#include "json.h"
#include "numbered_jpeg.h"
#include "photo_cache.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "scratch_mount.h"
#include "signals_file.h"
#include "task_sync_body.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Downloads one after the other, for tests that follow the task step by
// step.
const std::string kOneAtATime = R"(,"parallelDownloads":1)";

// Adds the steps the tests share: building parameters, starting, waiting and reading back. The
// waits for idle workers cover the whole runtime, so waitFinished() on one task also waits for all
// the others; a test that keeps another task stalled has to wait for an event instead.
class CacheTasksTest : public CacheServerTest {
 protected:
  // start_photo_cache_tasks parameters for the JSON array `orders`, tenant 7,
  // syncing to the stand-in's order service. `extra` adds payload members.
  std::string params(const std::string& orders, const std::string& extra = "") const {
    // `extra` is appended as it is, so it must begin with a comma. It comes last because some
    // tests use it to repeat `serverUrl` or `apiBase` and count on the later value winning.
    return R"({"payload":{"tenantId":"7","serverUrl":")" + server_.baseUrl() + R"(","apiBase":")" +
           server_.baseUrl() + R"(/api/","accessToken":"acc-token","orders":)" + orders + extra + "}}";
  }

  // Answers the task ids in the order of the orders in `params`. An answer without ids fails the
  // test and shows its text; callers then use at(0), which throws on an empty list instead of
  // reading past its end.
  std::vector<std::string> start(const std::string& params, const CommandDispatcher* dispatcher = nullptr) const {
    const std::string answer = (dispatcher ? *dispatcher : dispatcher_).Dispatch("start_photo_cache_tasks", params);
    const Json parsed = Json::parse(answer, nullptr);
    std::vector<std::string> ids;
    for (const Json& id : parsed.items()) ids.push_back(id.asString());
    EXPECT_FALSE(ids.empty()) << answer;
    return ids;
  }

  // The task as it stands at this moment. The copy does not follow later changes, so a test has to
  // ask again after each wait.
  PhotoTask task(const std::string& id) const {
    PhotoTask task;
    EXPECT_TRUE(runtime_->pool().Get(id, &task)) << id;
    return task;
  }

  // The task once every worker has ended.
  PhotoTask waitFinished(const std::string& id) const {
    EXPECT_TRUE(runtime_->WaitIdle(60s));
    return task(id);
  }

  // `index` counts from 0, while the number at the end of a file's id counts from 1. The task is
  // read after the event arrived, so it may already be further along than the event said.
  PhotoTask waitFileRunning(const std::string& id, std::size_t index) const {
    events_.waitFor(test::fileEvent(id, index, "running"));
    return task(id);
  }

  // The sync log once every task's sender has sent its last state.
  std::vector<Json> drainedSyncLog() const {
    // The order matters: a task that is still running could hand over new states after the senders
    // were drained.
    EXPECT_TRUE(runtime_->WaitIdle(60s));
    EXPECT_TRUE(runtime_->DrainSyncs(60s));
    return server_.syncLog();
  }

  // An empty `root` stands for the fixture's own. The size limit test builds such folders by hand,
  // for example `7/BUSY_L_1` for order BUSY and line L, so its names must keep matching what
  // cacheOrderDir gives.
  fs::path orderDir(const std::string& orderId, const std::string& lineId, const fs::path& root = {}) const {
    return cacheOrderDir(root.empty() ? root_ : root, "7", orderId, lineId, 1);
  }

  // Puts a comma after every status, the last one too: two failed files give `failed,failed,` and
  // a task without files gives an empty string.
  static std::string fileStatuses(const PhotoTask& task) {
    std::string text;
    for (const PhotoTaskFile& file : task.files) text += file.taskStatus + ",";
    return text;
  }
};

// One sync request in short: "task <status> <success>/<fail> [file statuses]"
// or "file <n> <status> <success>/<fail>".
std::string describeSync(const Json& request) {
  const Json& body = request["body"];
  const std::string id = body["externalTaskId"].asString();
  const std::string counts = " " + std::to_string(body["successCount"].asInt()) + "/" +
                             std::to_string(body["failCount"].asInt());
  // A request about a whole task carries `files`; one about a single file does not, and is told
  // apart by that alone.
  if (!body.has("files")) {
    // A file's id is the task's id, a dash and the file's number. The task's id has dashes of its
    // own, so the search runs from the end.
    return "file " + id.substr(id.rfind('-') + 1) + " " + body["taskStatus"].asString() + counts;
  }
  std::string files;
  // One letter per file is enough to compare: running, success and failed become r, s and f.
  for (const Json& file : body["files"].items()) files += file["taskStatus"].asString().substr(0, 1);
  return "task " + body["taskStatus"].asString() + counts + " [" + files + "]";
}

// Three of the five photos are uploaded. The manifest lists all five, so file i of the task is
// photo i * 2 of the manifest: c.jpg is file 1 and photo 2. One download at a time fixes the order
// of the events and sync states that are compared below.
TEST_F(CacheTasksTest, CachesTheUploadedPhotosAndSyncsEveryStep) {
  addPhotos("O1", "L1", {"a.jpg", "b.jpg.uploading", "c.jpg", "d.jpg.uploading", "e.jpg"});
  const PhotoManifest served = manifest("O1", "L1");
  const std::vector<std::string> ids = start(
      params(R"([{"orderId":"O1","orderLineId":"L1","orderNo":"N1","orderLineNo":"LN1"}])", kOneAtATime));
  ASSERT_EQ(ids.size(), 1u);
  const PhotoTask done = waitFinished(ids[0]);
  EXPECT_EQ(done.taskStatus, "success");
  EXPECT_EQ(done.message, "缓存完成，已跳过未上传原片");
  EXPECT_EQ(done.totalCount, 3);
  EXPECT_EQ(done.successCount, 3);
  EXPECT_EQ(done.currentFileName, "");
  EXPECT_NE(done.finishedTime, "");
  const fs::path dir = orderDir("O1", "L1");
  EXPECT_EQ(done.targetDir, dir.string());
  ASSERT_EQ(done.files.size(), 3u);
  // The number counts the files of the task, not the photos of the manifest: c.jpg is third there
  // but gets 2.
  EXPECT_EQ(done.files[1].id, ids[0] + "-2");
  EXPECT_EQ(done.files[1].fileName, "c.jpg");
  EXPECT_EQ(done.files[1].sourcePath, served.photos[2].rawUri);
  EXPECT_EQ(done.files[1].storagePath, dir.string());
  EXPECT_EQ(done.files[1].message, "缓存完成");

  PhotoCacheIndex index;
  ASSERT_TRUE(readCacheIndex(root_, "7", "O1", "L1", 1, &index, nullptr));
  EXPECT_EQ(index.serverVersion, served.version);
  ASSERT_EQ(index.photos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const CacheManifestPhoto& photo = served.photos[i * 2];
    EXPECT_EQ(index.photos[i].photoId, photo.photoId);
    EXPECT_EQ(index.photos[i].localPreviewPath, (dir / "preview" / photo.fileName).string());
    EXPECT_EQ(lum::test::readFile(index.photos[i].localPreviewPath), serverImage(photo.photoId, "preview"));
    EXPECT_EQ(lum::test::readFile(index.photos[i].localThumbPath), serverImage(photo.photoId, "thumb"));
  }

  // The page could show each photo as soon as its thumbnail landed, before
  // any preview.
  std::vector<std::string> landings;
  for (const Json& event : events_.events()) {
    const Json& file = event["file"];
    // The preview is looked for first, so that an event which carries both paths counts as the
    // landing of the preview.
    if (file["localPreviewPath"].isString()) landings.push_back("preview " + file["photoId"].asString());
    else if (file["localThumbPath"].isString()) landings.push_back("thumb " + file["photoId"].asString());
  }
  EXPECT_EQ(landings, (std::vector<std::string>{"thumb " + served.photos[0].photoId, "thumb " + served.photos[2].photoId,
                                                "thumb " + served.photos[4].photoId, "preview " + served.photos[0].photoId,
                                                "preview " + served.photos[2].photoId,
                                                "preview " + served.photos[4].photoId}));

  // The page's view of it.
  const std::string line = R"("tenantId":"7","orderId":"O1","orderLineId":"L1")";
  EXPECT_NE(call("check_local_cache_status",
                 R"({"payload":{"tenantId":"7","orders":[{"orderId":"O1","orderLineId":"L1"}]}})")
                .find(R"("hasCache":true,"cachedAt":")" + index.cachedAt + R"(","photoCount":3)"),
            std::string::npos);
  EXPECT_EQ(call("read_photo_cache_image_path",
                 R"({"payload":{)" + line + R"(,"photoId":")" + served.photos[4].photoId + R"(","kind":"thumb"}})"),
            "\"" + (dir / "thumb" / "e.jpg").string() + "\"");
  // The counts leave out the two photos not yet uploaded: 3 of 3 is complete, although the
  // manifest has five entries.
  EXPECT_EQ(call("get_photo_cache_status", R"({"payload":{)" + line + R"(,"serverUrl":")" + server_.baseUrl() + "\"}}"),
            R"({"status":"success","totalCount":3,"cachedCount":3,"serverVersion":")" + served.version +
                R"(","cachedAt":")" + index.cachedAt + R"(","message":"success"})");

  // Every change reached the order service in order: every thumbnail first,
  // then the previews; changes made while a snapshot was on its way go out
  // together as the newest, and the end, with one body per file, always
  // goes out last.
  const std::vector<Json> log = drainedSyncLog();
  // Every state the task can pass through, in order. A file stays `r` from the start of its
  // thumbnail until its preview is in, which is why [rrr] comes before the first success and the
  // success count moves with the previews.
  const std::vector<std::string> states = {
      "task running 0/0 []",      "task running 0/0 [www]",   "task running 0/0 [rww]",
      "task running 0/0 [rrw]",   "task running 0/0 [rrr]",   "task running 1/0 [srr]",
      "task running 2/0 [ssr]",   "task running 3/0 [sss]",   "task success 3/0 [sss]",
      "file 1 success 1/0",       "file 2 success 1/0",       "file 3 success 1/0",
  };
  // Walks the log along `states`. `next` is one past the last match and the search starts at that
  // match again, so a repeated state passes and skipped ones are allowed: after a match at 4,
  // `next` is 5 and the search starts at 4. A state from further back is not found and fails the
  // test.
  std::size_t next = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    // A thumbnail's landing is a change of the same state.
    const std::size_t from = next == 0 ? 0 : next - 1;
    const auto state = std::find(states.begin() + static_cast<std::ptrdiff_t>(from), states.end(), describeSync(log[i]));
    ASSERT_NE(state, states.end()) << i << ": " << describeSync(log[i]) << " out of order";
    next = static_cast<std::size_t>(state - states.begin()) + 1;
    EXPECT_EQ(log[i]["path"].asString(), "/api/store/photo/import/tasks/sync") << i;
    EXPECT_EQ(log[i]["tenant"].asString(), "7") << i;
    EXPECT_EQ(log[i]["authorization"].asString(), "valid") << i;
    EXPECT_EQ(log[i]["body"]["orderNo"].asString(), "N1") << i;
    EXPECT_EQ(log[i]["body"]["orderLineNo"].asString(), "LN1") << i;
    EXPECT_TRUE(log[i]["body"]["orderStatus"].isNull()) << i;
  }
  ASSERT_GE(log.size(), 4u);
  // The last four requests are the final task state and then its three files, so with 12 requests
  // the end is at index 8.
  const std::size_t end = log.size() - 4;
  EXPECT_EQ(describeSync(log[end]), "task success 3/0 [sss]");
  EXPECT_EQ(describeSync(log.back()), "file 3 success 1/0");
  EXPECT_EQ(log[end + 1]["body"]["sourcePath"].asString(), served.photos[0].rawUri);
  // Compares the whole body with one built from the finished task, so what was sent last and what
  // the pool holds may not differ in any field.
  EXPECT_EQ(log[end]["body"].dump(),
            taskSyncBody(done, cacheSyncOrder(Json::parse(R"({"orderId":"O1","orderLineId":"L1","orderNo":"N1",)"
                                                          R"("orderLineNo":"LN1"})",
                                                                                                                    nullptr))));
}

TEST_F(CacheTasksTest, TheOutcomeFollowsTheDownloads) {
  addPhotos("O1", "ONE-404", {"a.jpg", "b.jpg", "c.jpg"});
  addPhotos("O1", "ALL-FAIL", {"a.jpg", "b.jpg"});
  addPhotos("O1", "NONE-UPLOADED", {"a.jpg.uploading"});
  fs::create_directories(server_.photosDir() / "O1" / "EMPTY");
  const std::string missing = manifest("O1", "ONE-404").photos[1].photoId;
  fault(R"({"match":"/api/photos/)" + missing + R"(/thumb","status":404})");
  for (const CacheManifestPhoto& photo : manifest("O1", "ALL-FAIL").photos) {
    // The match stops at the slash after the id, so it covers the thumbnail and the preview alike.
    fault(R"({"match":"/api/photos/)" + photo.photoId + R"(/","status":500})");
  }
  // `indexed` is the number of photos in the index afterwards. A line whose photos all failed
  // still gets a readable index with no photos in it, as do lines with nothing to download; a
  // canceled task or a full disk leaves no index at all.
  const struct {
    const char* line;
    const char* status;
    const char* message;
    const char* files;
    std::size_t indexed;
  } cases[] = {
      {"ONE-404", "partial_success", "部分缓存成功", "success,failed,success,", 2},
      {"ALL-FAIL", "failed", "缓存失败", "failed,failed,", 0},
      {"NONE-UPLOADED", "success", "缓存完成，已跳过未上传原片", "", 0},
      {"EMPTY", "success", "缓存完成", "", 0},
  };
  for (const auto& c : cases) {
    const PhotoTask done =
        waitFinished(start(params(R"([{"orderId":"O1","orderLineId":")" + std::string(c.line) + R"("}])")).at(0));
    EXPECT_EQ(done.taskStatus, c.status) << c.line;
    EXPECT_EQ(done.message, c.message) << c.line;
    EXPECT_EQ(fileStatuses(done), c.files) << c.line;
    PhotoCacheIndex index;
    EXPECT_TRUE(readCacheIndex(root_, "7", "O1", c.line, 1, &index, nullptr)) << c.line;
    EXPECT_EQ(index.photos.size(), c.indexed) << c.line;
  }
  // The pool lists the newest task first, so the last entry is that of the first case, ONE-404.
  const PhotoTask partial = task(runtime_->pool().List().back().id);
  EXPECT_EQ(partial.files.at(1).message, "下载 thumb/" + missing + " 失败: HTTP 404");
  EXPECT_FALSE(fs::exists(orderDir("O1", "ONE-404") / "preview" / "b.jpg")) << "no preview after a failed thumbnail";
}

TEST_F(CacheTasksTest, AManifestThatCannotBeReadFailsTheTask) {
  addPhotos("O1", "L1", {"a.jpg"});
  fault(R"({"match":"/api/photos/orders/","status":500})");
  const struct {
    std::string serverUrl;
    std::string message;  // a prefix
  } cases[] = {
      {server_.baseUrl(), "照片服务端返回异常: HTTP 500"},
      {"http://127.0.0.1:1", "照片服务端连接失败: "},
  };
  for (const auto& c : cases) {
    // The second case replaces `serverUrl` through `extra`, while `apiBase` still points at the
    // running server. Its failure is therefore synced like the first one and shows up in the log
    // below.
    const PhotoTask done = waitFinished(
        start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", R"(,"serverUrl":")" + c.serverUrl + "\"")).at(0));
    EXPECT_EQ(done.taskStatus, "failed") << c.serverUrl;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix. The connection error goes on with details that may vary.
    EXPECT_EQ(done.message.rfind(c.message, 0), 0u) << done.message;
    EXPECT_TRUE(done.files.empty()) << c.serverUrl;
    EXPECT_FALSE(fs::exists(orderDir("O1", "L1"))) << c.serverUrl;
  }
  // Each task's end reached the order service.
  std::vector<std::string> ends;
  for (const Json& request : drainedSyncLog()) {
    if (request["body"]["taskStatus"].asString() == "failed") ends.push_back(request["body"]["externalTaskId"].asString());
  }
  // A task that never learned its files has no requests for single files, so there is one failed
  // request per task.
  EXPECT_EQ(ends.size(), std::size(cases));
}

TEST_F(CacheTasksTest, ACancelDuringTheFourthThumbnailLetsItFinishThenStops) {
  addPhotos("O1", "L1", {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"});
  const std::string fourth = manifest("O1", "L1").photos[3].photoId;
  // The stall of 1.5 s is long enough for the cancel to arrive during the download and short
  // enough for the image to finish within the grace that a cancel leaves it.
  fault(R"({"match":"/api/photos/)" + fourth + R"(/thumb","stallMs":1500})");
  const std::string id = start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", kOneAtATime)).at(0);
  waitFileRunning(id, 3);
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":")" + id + "\"}"), "null");
  const PhotoTask done = waitFinished(id);
  EXPECT_EQ(done.taskStatus, "failed");
  EXPECT_EQ(done.message, "用户取消缓存");
  EXPECT_EQ(done.remark, "用户取消缓存");
  // The first thumbnails are complete, but a photo counts as cached once its preview is in too. No
  // preview was started, so all six files end as failed.
  EXPECT_EQ(done.successCount, 0);
  EXPECT_EQ(done.failCount, 6);
  EXPECT_EQ(fileStatuses(done), "failed,failed,failed,failed,failed,failed,");
  EXPECT_EQ(done.files[3].message, "用户取消缓存");
  const fs::path dir = orderDir("O1", "L1");
  EXPECT_TRUE(fs::exists(dir / "thumb" / "4.jpg")) << "the image in hand is finished";
  EXPECT_FALSE(fs::exists(dir / "thumb" / "5.jpg"));
  EXPECT_FALSE(fs::exists(dir / "preview")) << "no preview before every thumbnail";
  EXPECT_FALSE(fs::exists(cacheIndexPath(dir)));
  EXPECT_FALSE(fs::exists(signalsFilePath(dir)));
  // The cancel is synced, with one body per file.
  const std::vector<Json> log = drainedSyncLog();
  // Seven requests close the log: one for the task with its six files, then one for each file.
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(describeSync(log[log.size() - 7]), "task failed 0/6 [ffffff]");
  EXPECT_EQ(describeSync(log.back()), "file 6 failed 0/1");
}

// An image whose download would not finish is cut off a few seconds after
// the cancel (kCancelGrace), whether its server is silent or trickles, and
// nothing of it is left.
TEST_F(CacheTasksTest, ACancelCutsOffAnImageThatWouldNotFinish) {
  // Both faults would last far longer than the 60 s that waitFinished() allows. The trickling
  // server keeps sending bytes, so giving up on a silent connection would not be enough to end
  // that download.
  const struct {
    const char* line;
    const char* fault;
  } cases[] = {{"SILENT", R"("stallMs":600000)"}, {"TRICKLING", R"("bytesPerSecond":100)"}};
  for (const auto& c : cases) {
    addPhotos("O1", c.line, {"1.jpg"});
    const std::string photo = manifest("O1", c.line).photos[0].photoId;
    fault(R"({"match":"/api/photos/)" + photo + R"(/thumb",)" + c.fault + "}");
    const std::string id = start(params(R"([{"orderId":"O1","orderLineId":")" + std::string(c.line) + R"("}])")).at(0);
    waitFileRunning(id, 0);
    call("cancel_photo_import_task", R"({"taskId":")" + id + "\"}");
    const PhotoTask done = waitFinished(id);
    EXPECT_EQ(done.taskStatus, "failed") << c.line;
    EXPECT_EQ(done.files.at(0).message, "用户取消缓存") << c.line;
    const fs::path thumbs = orderDir("O1", c.line) / "thumb";
    // The folder may be missing or empty, depending on how far the download got; a partial file in
    // it is a failure.
    EXPECT_TRUE(!fs::exists(thumbs) || fs::is_empty(thumbs)) << c.line;
  }
}

// A manifest that never comes does not hold a cancel, nor the line queued
// behind it, for the fetch's 30 s.
TEST_F(CacheTasksTest, ACancelCutsOffAManifestThatWouldNotCome) {
  addPhotos("O1", "L1", {"a.jpg"});
  addPhotos("O1", "L2", {"b.jpg"});
  fault(R"({"match":"/api/photos/orders/O1/lines/L1/manifest","stallMs":600000})");
  // Both lines go into one call because the tasks of a call run one after the other: L2 cannot
  // start before L1 has ended.
  const std::vector<std::string> ids =
      start(params(R"([{"orderId":"O1","orderLineId":"L1"},{"orderId":"O1","orderLineId":"L2"}])"));
  // Waits until L1 runs, so that the cancel meets the manifest fetch and not a task that is still
  // queued.
  events_.waitFor([&](const Json& event) {
    return event["id"].asString() == ids.at(0) && event["taskStatus"].asString() == "running";
  });
  const auto canceledAt = std::chrono::steady_clock::now();
  call("cancel_photo_import_task", R"({"taskId":")" + ids.at(0) + "\"}");
  // This waits for all workers, so the time measured next covers the end of the canceled task and
  // the whole of L2. The bound of 10 s leaves room for the cancel's grace and stays well below the
  // fetch's own limit.
  EXPECT_EQ(waitFinished(ids.at(1)).taskStatus, "success");
  EXPECT_LT(std::chrono::steady_clock::now() - canceledAt, std::chrono::seconds(10));
  EXPECT_EQ(waitFinished(ids.at(0)).message, "用户取消缓存");
  EXPECT_FALSE(fs::exists(orderDir("O1", "L1")));
}

TEST_F(CacheTasksTest, TheSizeLimitDropsTheOldestLinesAndFailsWhenNoneMayGo) {
  addPhotos("O1", "L1", {"a.jpg", "b.jpg", "c.jpg"});
  // Sparse files: their sizes count, their bytes take no room.
  const auto makeLine = [this](const std::string& name, std::uint64_t bytes, int daysOld) {
    const fs::path dir = root_ / "7" / name;
    fs::create_directories(dir);
    fs::resize_file(dir_.writeFile(dir / "big"), bytes);
    for (const fs::path& entry : {dir / "big", dir}) {
      // The times are set after the file was written, because creating it had just given the
      // directory a new time of its own.
      fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysOld));
    }
    return dir;
  };
  const std::string limits = R"(,"cacheMaxSizeGb":1,"cacheRetentionDays":7)";
  // Together the two lines take 1200 MiB against a limit of 1 GiB. Dropping the older one leaves
  // 600 MiB, which has room for the new photos, so the newer one must stay. Both are younger than
  // the 7 days of retention, so age alone gives no reason to drop either.
  const fs::path oldest = makeLine("OLD_L_1", 600 * kMiB, 3);
  const fs::path newer = makeLine("NEW_L_1", 600 * kMiB, 2);
  const PhotoTask fits = waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", limits)).at(0));
  EXPECT_EQ(fits.taskStatus, "success") << fits.message;
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(newer));

  // A line that a running task is filling is never dropped, so the room is
  // not there. Its task holds the line while its manifest stalls.
  fs::remove_all(newer);
  // This line alone is over the limit, so there is no room unless it goes.
  const fs::path busy = makeLine("BUSY_L_1", 1200 * kMiB, 3);
  fault(R"({"match":"/api/photos/orders/BUSY","stallMs":600000})");
  const std::string filling = start(params(R"([{"orderId":"BUSY","orderLineId":"L"}])")).at(0);
  events_.waitFor([&](const Json& event) { return event["id"].asString() == filling && event["taskStatus"].asString() == "running"; });
  // Removes what the first part of the test cached, so that the usage in the message is the 1200
  // MB of the busy line alone.
  fs::remove_all(orderDir("O1", "L1"));
  const std::string id = start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", limits)).at(0);
  // Waits for the event and not for idle workers, since the filling task is still held by its
  // stall.
  const Json full = events_.waitFor([&](const Json& event) { return event["id"].asString() == id && event["taskStatus"].asString() == "failed"; });
  EXPECT_EQ(full["message"].asString(), "磁盘空间不足：当前缓存占用 1200 MB，本次需 3 MB，上限 1 GB，已自动清理但空间仍不够");
  EXPECT_TRUE(fs::exists(busy));
  // Lifts the stall before the fixture's destructor waits for the filling task to end.
  server_.resetFaults();
}

TEST_F(CacheTasksTest, AFullDiskStopsTheRestAndWritesNoIndex) {
  addPhotos("O1", "L1", {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}, 640, 480);
  const CacheManifestPhoto first = manifest("O1", "L1").photos[0];
  // The order directory is a small disk of its own: room for every
  // thumbnail and the first photo's preview (whole pages) and no more, while
  // the cache root passes the free-space check.
  constexpr std::uint64_t kPage = 4096;
  // Rounds up to whole pages, the unit in which tmpfs hands out room: 5000 bytes count as 8192,
  // while 4096 stay 4096.
  const auto pages = [](std::uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
  std::uint64_t room = pages(serverImage(first.photoId, "preview").size()) + kPage;
  // All thumbnails have to fit, because they are all fetched before the first preview. The disk
  // must fill up at the second preview and not earlier.
  for (const CacheManifestPhoto& photo : manifest("O1", "L1").photos) room += pages(serverImage(photo.photoId, "thumb").size());
  LUM_MOUNT_TMPFS_OR_SKIP(disk, room, false);
  const fs::path dir = orderDir("O1", "L1");
  // A bind mount needs an existing directory to cover.
  fs::create_directories(dir);
  ASSERT_EQ(mount(disk->path().c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // Detaches the mount however the test ends, also after a failed ASSERT. It is declared after
  // `disk`, so it goes first, and the fixture's folders are removed later still. MNT_DETACH works
  // even while something holds the directory open.
  const struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir};
  const PhotoTask done = waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", kOneAtATime)).at(0));
  EXPECT_EQ(done.taskStatus, "failed");
  EXPECT_EQ(done.message, "磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存");
  // The photos after the full disk have their thumbnails only: not cached.
  EXPECT_EQ(fileStatuses(done), "success,failed,failed,failed,");
  // The second file keeps the error of its own write, which met the full disk. The fourth was not
  // tried any more and takes over the message of the task.
  EXPECT_TRUE(isDiskFullError(done.files[1].message)) << done.files[1].message;
  EXPECT_EQ(done.files[3].message, done.message);
  EXPECT_EQ(done.successCount, 1);
  EXPECT_EQ(done.failCount, 3);
  EXPECT_EQ(done.currentFileName, "");
  EXPECT_NE(done.finishedTime, "");
  EXPECT_FALSE(fs::exists(cacheIndexPath(dir)));
}

TEST_F(CacheTasksTest, OrdersOfOneCallRunOneAfterTheOtherAndCallsSideBySide) {
  for (const char* line : {"L1", "L2", "L3", "L4"}) addPhotos("O1", line, {"a.jpg", "b.jpg"});
  std::vector<std::string> first;
  std::vector<std::string> second;
  // Starts the second call from another thread, so that the two calls can overlap. `second`
  // belongs to that thread until the join.
  std::thread other([&] { second = start(params(R"([{"orderId":"O1","orderLineId":"L4"}])")); });
  first = start(params(R"([{"orderId":"O1","orderLineId":"L1"},{"orderId":"O1","orderLineId":"L2"},)"
                       R"({"orderId":"O1","orderLineId":"L3"}])"));
  // Asked while downloads may still be running, so the number of cached photos is open. The total
  // is 2 at any moment, and it is the one value checked.
  const std::string status = call("get_photo_cache_status", R"({"payload":{"tenantId":"7","orderId":"O1",)"
                                                            R"("orderLineId":"L4","serverUrl":")" +
                                                                server_.baseUrl() + "\"}}");
  other.join();
  EXPECT_NE(status.find(R"("totalCount":2)"), std::string::npos) << status;
  ASSERT_EQ(first.size(), 3u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The id carries the order's place in its call, counted from 1: first[0] contains `-cache-1-`.
    EXPECT_NE(first[i].find("-cache-" + std::to_string(i + 1) + "-"), std::string::npos) << first[i];
  }
  for (const std::vector<std::string>* ids : {&first, &second}) {
    for (const std::string& id : *ids) EXPECT_EQ(waitFinished(id).taskStatus, "success") << id;
  }
  // The tasks of one call ran in order: each one ended before the next ran.
  std::vector<std::string> order;
  for (const Json& event : events_.events()) {
    const std::string id = event["id"].asString();
    const std::string taskStatus = event["taskStatus"].asString();
    // The task of the other call may run at the same time, so its events can fall anywhere between
    // these and are left out.
    if (std::find(first.begin(), first.end(), id) == first.end()) continue;
    // A running task reports many times; a repeat of the latest entry is skipped. Had two tasks
    // overlapped, their ids would alternate and the list would no longer match the expected six
    // entries.
    if (taskStatus == "running" && (order.empty() || order.back() != id)) order.push_back(id);
    if (taskStatus == "success") order.push_back(id + " ended");
  }
  EXPECT_EQ(order, (std::vector<std::string>{first[0], first[0] + " ended", first[1], first[1] + " ended", first[2],
                                              first[2] + " ended"}));
}

TEST_F(CacheTasksTest, PhotosWhoseNamesSanitiseAlikeKeepTheirOwnImages) {
  // The two names differ on the server but become the same once the colon is replaced by an
  // underscore. Writing both to one path would leave one photo showing the other's image, so the
  // paths and the bytes are both checked.
  addPhotos("O1", "L1", {"a:b.jpg", "a_b.jpg"});
  const PhotoManifest served = manifest("O1", "L1");
  waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])")).at(0));
  PhotoCacheIndex index;
  ASSERT_TRUE(readCacheIndex(root_, "7", "O1", "L1", 1, &index, nullptr));
  ASSERT_EQ(index.photos.size(), 2u);
  EXPECT_NE(index.photos[0].localPreviewPath, index.photos[1].localPreviewPath);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lum::test::readFile(index.photos[i].localPreviewPath), serverImage(served.photos[i].photoId, "preview"));
    EXPECT_EQ(fs::path(index.photos[i].localThumbPath).parent_path(), orderDir("O1", "L1") / "thumb");
  }
}

TEST_F(CacheTasksTest, ClearingALineWhileItIsCachedStopsTheTaskFirst) {
  addPhotos("O1", "L1", {"1.jpg", "2.jpg", "3.jpg"});
  // The stall keeps the task inside its second preview while the line is being cleared.
  fault(R"({"match":"/api/photos/)" + manifest("O1", "L1").photos[1].photoId + R"(/preview","stallMs":1500})");
  const std::string id = start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", kOneAtATime)).at(0);
  // Every thumbnail and the first preview are in; the second preview hangs.
  events_.waitFor(test::fileEvent(id, 0, "success"));
  const std::string cleared =
      call("clear_photo_cache", R"({"payload":{"tenantId":"7","orders":[{"orderId":"O1","orderLineId":"L1"}]}})");
  EXPECT_EQ(cleared.rfind(R"([{"orderId":"O1")", 0), 0u) << cleared;
  // Read without a wait on purpose: once the clear has answered, the task must already have ended.
  // The first photo was complete by then and keeps its success.
  const PhotoTask stopped = task(id);
  EXPECT_EQ(fileStatuses(stopped), "success,failed,failed,");
  ASSERT_TRUE(runtime_->WaitIdle(60s));
  EXPECT_FALSE(fs::exists(orderDir("O1", "L1"))) << "nothing wrote into the line after it was cleared";
}

TEST_F(CacheTasksTest, AnOrderServiceThatHangsOrIsGoneNeverHoldsUpTheWork) {
  addPhotos("O1", "L1", {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"});
  // Each sync to a hung service would take its full 10 s: the workers must
  // be done well before one of them could have ended.
  constexpr auto kLessThanOneSync = 9s;
  const struct {
    const char* name;
    const char* apiBase;  // "" for the stand-in, hung
    bool cancel;
  } cases[] = {
      {"hung", "", false},
      {"hung, canceled", "", true},
      {"gone", "http://127.0.0.1:1", false},
  };
  for (const auto& c : cases) {
    // An empty `apiBase` picks the running server with its sync path stalled; the other case
    // repeats `apiBase` in `extra` to override the one from params().
    const bool hung = std::string(c.apiBase).empty();
    if (hung) fault(R"({"match":"/api/store/photo/import/tasks/sync","stallMs":600000})");
    const std::string extra = hung ? "" : R"(,"apiBase":")" + std::string(c.apiBase) + '"';
    const std::string id = start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", extra)).at(0);
    if (c.cancel) {
      waitFileRunning(id, 1);
      call("cancel_photo_import_task", R"({"taskId":")" + id + R"("})");
    }
    // Succeeds just when the workers end without waiting for a sync, as a single hung request
    // would outlast this limit.
    ASSERT_TRUE(runtime_->WaitIdle(kLessThanOneSync)) << c.name;
    const PhotoTask done = task(id);
    EXPECT_EQ(done.taskStatus, c.cancel ? "failed" : "success") << c.name;
    EXPECT_EQ(done.message, c.cancel ? "用户取消缓存" : "缓存完成") << c.name;
    // Once the service answers again, the end reaches it.
    server_.resetFaults();
    // Also required of the service that is gone: its sender has to come to an end although no
    // request can arrive.
    ASSERT_TRUE(runtime_->DrainSyncs(60s)) << c.name;
    if (!hung) continue;
    const std::vector<Json> log = server_.syncLog();
    // The log grows over the cases, so it is searched by task id, from the back for the newest
    // request. The requests for single files have longer ids and do not match.
    const auto end = std::find_if(log.rbegin(), log.rend(),
                                  [&](const Json& r) { return r["body"]["externalTaskId"].asString() == id; });
    ASSERT_NE(end, log.rend()) << c.name;
    EXPECT_EQ((*end)["body"]["taskStatus"].asString(), done.taskStatus) << c.name;
  }
}

TEST_F(CacheTasksTest, StartingALineAgainWhileItIsCachedAnswersTheSameTask) {
  addPhotos("O1", "L1", {"1.jpg", "2.jpg"});
  addPhotos("O1", "L2", {"1.jpg"});
  // The stalled preview keeps the first task running while the second call comes in.
  fault(R"({"match":"/api/photos/)" + manifest("O1", "L1").photos[0].photoId + R"(/preview","stallMs":1500})");
  const std::string first = start(params(R"([{"orderId":"O1","orderLineId":"L1"}])")).at(0);
  waitFileRunning(first, 0);
  // The running line comes second here, so its known id must also land in the right place of the
  // answer. The pool then holds two tasks and not three.
  const std::vector<std::string> again =
      start(params(R"([{"orderId":"O1","orderLineId":"L2"},{"orderId":"O1","orderLineId":"L1"}])"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0], first);
  EXPECT_EQ(again[1], first);
  EXPECT_EQ(runtime_->pool().size(), 2u);
  EXPECT_EQ(waitFinished(first).taskStatus, "success");
  // Needs no wait of its own, since the line above waited for all workers.
  EXPECT_EQ(task(again[0]).taskStatus, "success");
}

TEST_F(CacheTasksTest, CachingAgainFetchesOnlyWhatChanged) {
  addPhotos("O1", "L1", {"same.jpg", "changed.jpg", "deleted-here.jpg", "gone-there.jpg"});
  ASSERT_EQ(waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])")).at(0)).successCount, 4);
  // Returns a copy because callers pass a temporary manifest, whose photos are gone after the
  // statement. The name must be in the manifest, as the result of the search is not checked.
  const auto photoNamed = [](const PhotoManifest& manifest, const std::string& name) {
    return *std::find_if(manifest.photos.begin(), manifest.photos.end(),
                         [&](const CacheManifestPhoto& photo) { return photo.fileName == name; });
  };
  const std::string same = photoNamed(manifest("O1", "L1"), "same.jpg").photoId;
  // Every cached preview has its signals; a kept photo's are kept, not read
  // again (marked here so that it shows).
  std::map<std::string, PhotoSignals> signals = readSignalsFile(orderDir("O1", "L1"));
  ASSERT_EQ(signals.size(), 4u);
  // A value put in by hand: if the signals were computed again from the image, it would be lost.
  signals[same].sharpness = 12345;
  std::vector<SignalsEntry> marked;
  for (const auto& [id, read] : signals) marked.push_back({id, read});
  ASSERT_TRUE(writeSignalsFile(orderDir("O1", "L1"), marked, nullptr));
  // Each change tests another reason to fetch or drop: new content on the server, a preview
  // missing locally while its thumbnail is still there, and a photo that left the manifest.
  dir_.writeFile(server_.photosDir() / "O1" / "L1" / "changed.jpg", samples::numberedJpeg(9, 120, 80));
  fs::remove(orderDir("O1", "L1") / "preview" / "deleted-here.jpg");
  fs::remove(server_.photosDir() / "O1" / "L1" / "gone-there.jpg");
  // Fetching the unchanged photo again would fail.
  fault(R"({"match":"/api/photos/)" + same + R"(/","status":404})");
  // Keyed by name, so that the comparison does not depend on the order of the files in the task.
  const auto statusByName = [](const PhotoTask& task) {
    std::map<std::string, std::string> statuses;
    for (const PhotoTaskFile& file : task.files) statuses[file.fileName] = file.taskStatus;
    return statuses;
  };

  const PhotoTask again =
      waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])", R"(,"onlyChanged":true)")).at(0));
  EXPECT_EQ(again.taskStatus, "success") << again.message;
  EXPECT_EQ(statusByName(again), (std::map<std::string, std::string>{
                                     {"changed.jpg", "success"}, {"deleted-here.jpg", "success"}, {"same.jpg", "duplicate"}}));
  // A kept photo counts as a duplicate and not as a success; 1 and 2 add up to the three photos
  // still on the server.
  EXPECT_EQ(again.duplicateCount, 1);
  EXPECT_EQ(again.successCount, 2);
  PhotoCacheIndex index;
  ASSERT_TRUE(readCacheIndex(root_, "7", "O1", "L1", 1, &index, nullptr));
  const PhotoManifest after = manifest("O1", "L1");
  ASSERT_EQ(index.photos.size(), 3u) << "the index is whole, without the photo gone from the server";
  signals = readSignalsFile(orderDir("O1", "L1"));
  EXPECT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[same].sharpness, 12345);
  // The index follows the order of the manifest, with fetched and kept photos mixed, so both can
  // be walked with one index.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(index.photos[i].photoId, after.photos[i].photoId) << i;
    EXPECT_EQ(index.photos[i].md5, after.photos[i].md5) << i;
    EXPECT_TRUE(fs::exists(index.photos[i].localPreviewPath)) << i;
    // The kept photo's images stay as they were; the server is faulted for it.
    if (after.photos[i].photoId == same) continue;
    for (const char* kind : {"thumb", "preview"}) {
      const std::string& local = std::string(kind) == "thumb" ? index.photos[i].localThumbPath : index.photos[i].localPreviewPath;
      EXPECT_TRUE(lum::test::readFile(local) == serverImage(after.photos[i].photoId, kind)) << i << " " << kind;
    }
  }

  // Without the parameter every photo is fetched again.
  const PhotoTask full = waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])")).at(0));
  // The 404 for this photo is still in force, so its failure shows that it was requested again.
  EXPECT_EQ(statusByName(full)["same.jpg"], "failed");
}

TEST_F(CacheTasksTest, PassingFailuresAreTriedAgainAndLastingOnesAreNot) {
  addPhotos("O1", "L1", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  const PhotoManifest served = manifest("O1", "L1");
  // `times` is the number of requests a fault hits, and a download gets three tries in all. One
  // 503 or two resets leave a good try, while three 500s use them up. The 404 would be gone on a
  // second request, so its failure shows that none was made.
  const struct {
    const char* fault;  // on the photo's thumbnail
    const char* status;
    const char* message;  // after "下载 thumb/<photoId>"
  } cases[] = {
      {R"("status":503,"times":1)", "success", "缓存完成"},
      {R"("resetAfterBytes":10,"times":2)", "success", "缓存完成"},
      {R"("status":500,"times":3)", "failed", " 失败: HTTP 500"},
      {R"("status":404,"times":1)", "failed", " 失败: HTTP 404"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fault(R"({"match":"/api/photos/)" + served.photos[i].photoId + R"(/thumb",)" + cases[i].fault + "}");
  }
  const PhotoTask done = waitFinished(start(params(R"([{"orderId":"O1","orderLineId":"L1"}])")).at(0));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(done.files[i].taskStatus, cases[i].status) << cases[i].fault;
    // The table holds the whole message for a success, but just the ending for a failure, because
    // the photo's id is known only at run time.
    const std::string message = done.files[i].taskStatus == "success"
                                    ? cases[i].message
                                    : "下载 thumb/" + served.photos[i].photoId + cases[i].message;
    EXPECT_EQ(done.files[i].message, message) << cases[i].fault;
  }
}

}  // namespace
}  // namespace lum::mac
