/*
 * Tests the cache commands through the dispatcher, as JSON text in and JSON text out, on a cache
 * root inside a temporary folder. Most tests write a cached line straight to disk and then ask for
 * its status, its images, the usage or its removal. Where running tasks matter, fake jobs on a
 * real TaskRuntime hold folders, a gate decides when they may finish, and recorded events tell the
 * test how far they have come. The last test builds its own dispatchers to try several roots.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache.h"
#include "command_dispatcher.h"
#include "event_recorder.h"
#include "event_sink.h"
#include "fake_opener.h"
#include "fake_steps.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_cache_usage.h"
#include "photo_task.h"
#include "task_runtime/task_runtime.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

class CacheHandlersTest : public ::testing::Test {
 protected:
  // Registration happens in the body, when the dispatcher and the runtime already exist; both are
  // declared after root_.
  CacheHandlersTest() : root_(dir_.path() / "photo-cache") { RegisterCache(dispatcher_, root_, runtime_); }
  // The gate opens first, because a job still held by it would keep the runtime busy until the
  // wait runs out. The wait has to end before the members go, since jobs hold a pointer to gate_,
  // which is destroyed before runtime_.
  ~CacheHandlersTest() override {
    gate_.open();
    EXPECT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60)));
  }

  std::string call(std::string_view method, std::string_view params) const {
    return dispatcher_.Dispatch(method, params);
  }

  // Tenant 1, order O1, line L1, round 2, with photos p1 and p2 on disk.
  fs::path makeCachedLine() {
    // Writes the files and the index directly, without a task or a server. The index stores the
    // full paths that writeFile returns, and the image commands depend on them. Only the previews
    // differ between the photos, so a test can tell from the bytes which one was served.
    const fs::path orderDir = cacheOrderDir(root_, "1", "O1", "L1", 2);
    PhotoCacheIndex index;
    index.tenantId = "1";
    index.orderId = "O1";
    index.orderLineId = "L1";
    index.shootRound = 2;
    index.cachedAt = "1718000000123";
    for (const std::string id : {"p1", "p2"}) {
      PhotoCacheIndexPhoto photo;
      photo.photoId = id;
      photo.localPreviewPath = dir_.writeFile(orderDir / "preview" / (id + ".jpg"), "preview-" + id).string();
      photo.localThumbPath = dir_.writeFile(orderDir / "thumb" / (id + ".jpg"), "thumb").string();
      index.photos.push_back(photo);
    }
    EXPECT_TRUE(writeCacheIndex(orderDir, index, nullptr));
    return orderDir;
  }

  // Starts the fake jobs on one worker of the runtime.
  void start(std::vector<TaskJob> jobs) { runtime_->Start(std::move(jobs), ""); }

  // Always addresses the line of makeCachedLine(), so only the photo and the kind vary. Both go in
  // unescaped.
  std::string imagePayload(std::string_view photoId, std::string_view kind) const {
    return R"({"payload":{"tenantId":"1","orderId":"O1","orderLineId":"L1","shootRound":2,"photoId":")" +
           std::string(photoId) + R"(","kind":")" + std::string(kind) + R"("}})";
  }

  // The order of the members matters: root_ is built from dir_, and events_ and runtime_ are built
  // from sink_, so each must come after what it uses.
  test::TempDir dir_;
  fs::path root_;
  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  test::EventRecorder events_{*sink_};
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(sink_);
  test::Gate gate_;
  CommandDispatcher dispatcher_;
};

TEST_F(CacheHandlersTest, CheckLocalStatusReportsNeverCachedAndCachedLines) {
  const fs::path cached = makeCachedLine();
  // The tenant " 1 " is trimmed. A round of 0 becomes 1, as the folder N1_L9_1 shows, and 2.5
  // becomes 2, which finds the cached line. A line that was never cached still reports the folder
  // it would use.
  const std::string answer = call("check_local_cache_status",
                                  R"({"payload":{"tenantId":" 1 ","orders":[)"
                                  R"({"orderId":"N1","orderLineId":"L9","shootRound":0},)"
                                  R"({"orderId":"O1","orderLineId":"L1","shootRound":2.5}]}})");
  EXPECT_EQ(answer, R"([{"orderId":"N1","orderLineId":"L9","shootRound":1,"hasCache":false,"cachedAt":null,)"
                    R"("photoCount":0,"totalBytes":0,"cacheDir":")" +
                        (root_ / "1" / "N1_L9_1").string() +
                        R"("},{"orderId":"O1","orderLineId":"L1","shootRound":2,"hasCache":true,)"
                        R"("cachedAt":"1718000000123","photoCount":2,"totalBytes":)" +
                        std::to_string(dirSize(cached)) + R"(,"cacheDir":")" + cached.string() + R"("}])");
  // A payload of the wrong type counts as one without orders and gives an empty list, not an
  // error.
  EXPECT_EQ(call("check_local_cache_status", R"({"payload":"not an object"})"), "[]");
}

TEST_F(CacheHandlersTest, UnreadableIndexIsNoCacheForItsLineOnly) {
  makeCachedLine();
  // A folder sits where the index file should be, so reading it as a file fails.
  dir_.makeDir(cacheIndexPath(cacheOrderDir(root_, "1", "O2", "L1", 2)));
  // Opening a pipe for reading normally blocks until a writer comes. With a plain open the command
  // would hang here instead of answering.
  ASSERT_EQ(mkfifo(cacheIndexPath(dir_.makeDir(cacheOrderDir(root_, "1", "O3", "L1", 2))).c_str(), 0600), 0);
  const Json items = Json::parse(call("check_local_cache_status",
                                      R"({"payload":{"tenantId":"1","orders":[{"orderId":"O2","orderLineId":"L1",)"
                                      R"("shootRound":2},{"orderId":"O3","orderLineId":"L1","shootRound":2},)"
                                      R"({"orderId":"O1","orderLineId":"L1","shootRound":2}]}})"),
                                 nullptr);
  ASSERT_EQ(items.size(), 3u) << items.dump();
  EXPECT_FALSE(items.at(0)["hasCache"].asBool(true));
  EXPECT_FALSE(items.at(1)["hasCache"].asBool(true));
  // The good line is asked for last, so it also shows that the two bad ones did not end the loop.
  EXPECT_TRUE(items.at(2)["hasCache"].asBool());
}

TEST_F(CacheHandlersTest, ClearCacheDeletesLinesAndNeverLeavesTheRoot) {
  const fs::path cached = makeCachedLine();
  // Without a tenantId the command works on tenant 1, where makeCachedLine() put its files. The
  // empty order is accepted too, with fallback names for both ids and round 1.
  const std::string answer =
      call("clear_photo_cache", R"({"payload":{"orders":[{"orderId":"O1","orderLineId":"L1","shootRound":2},{}]}})");
  EXPECT_FALSE(fs::exists(cached));
  // Only the line's folder goes; the tenant folder above it stays.
  EXPECT_TRUE(fs::exists(root_ / "1"));
  const Json items = Json::parse(answer, nullptr);
  // The answer has one entry per order in the order asked, showing the state after the deletion.
  ASSERT_EQ(items.size(), 2u) << answer;
  EXPECT_FALSE(items.at(0)["hasCache"].asBool(true));
  EXPECT_TRUE(items.at(0)["cachedAt"].isNull());
  EXPECT_EQ(items.at(1)["cacheDir"].asString(), (root_ / "1" / "默认商品_默认商品_1").string());

  // A tenant id cut short at NUL must not name the root's parent.
  const fs::path sentinel = dir_.writeFile("sentinel", "keep");
  // As a C string the path would end at the NUL and name root_/.., the folder that holds the
  // sentinel. The check for "[{" at the start shows that the command answered with a list and not
  // with an error.
  EXPECT_EQ(call("clear_photo_cache", R"({"payload":{"tenantId":"..\u0000","orders":[{}]}})").rfind("[{", 0), 0u);
  EXPECT_TRUE(fs::exists(sentinel));

  // Nor may a tenant folder that is a link lead out of it.
  const fs::path elsewhere = dir_.writeFile("elsewhere/O1_L1_1/kept", "keep").parent_path();
  // The link replaces the tenant folder, so root_/evil/O1_L1_1 resolves to the folder outside that
  // holds "kept". Looking only at the last part of the path would not notice this.
  fs::create_directory_symlink(elsewhere.parent_path(), root_ / "evil");
  EXPECT_EQ(call("clear_photo_cache",
                 R"({"payload":{"tenantId":"evil","orders":[{"orderId":"O1","orderLineId":"L1"}]}})"),
            R"({"error":{"code":"HANDLER_ERROR","message":"删除缓存目录失败 ')" +
                (root_ / "evil/O1_L1_1").string() + R"(': Operation not permitted"}})");
  EXPECT_TRUE(fs::exists(elsewhere / "kept"));
}

TEST_F(CacheHandlersTest, ClearAndCheckAgreeOnANameTooLongToBeCached) {
  // 300 characters exceed the 255 bytes that common file systems allow for one name. Such a folder
  // cannot exist, so clearing it has nothing to do and must not turn the system's error into a
  // failure.
  const std::string orders = R"({"payload":{"tenantId":"1","orders":[{"orderId":")" + std::string(300, 'x') +
                             R"(","orderLineId":"L1"}]}})";
  const std::string answer = call("check_local_cache_status", orders);
  EXPECT_NE(answer.find(R"("hasCache":false)"), std::string::npos) << answer;
  // Comparing with the earlier answer also pins that clearing reports in the same format as
  // checking.
  EXPECT_EQ(call("clear_photo_cache", orders), answer);
}

TEST_F(CacheHandlersTest, UsageAndCleanupReadTheirNumbers) {
  makeCachedLine();
  EXPECT_EQ(call("get_photo_cache_usage", "{}"),
            R"({"totalBytes":)" + std::to_string(dirSize(root_)) + R"(,"orderCount":1,"cacheRoot":")" +
                root_.string() + R"("})");
  EXPECT_EQ(call("get_photo_cache_root_dir", "{}"), "\"" + root_.string() + "\"");
  // A limit given as text is no limit.
  EXPECT_EQ(call("cleanup_photo_cache", R"({"cacheMaxSizeGb":"1","cacheRetentionDays":0})"),
            R"({"expiredCount":0,"sizeEnforcedCount":0,"freedBytes":0,"message":"缓存用量正常，无需清理"})");
  // A limit of the wrong type is tolerated above, but an absent parameter is refused by name.
  EXPECT_EQ(call("cleanup_photo_cache", R"({"cacheMaxSizeGb":0})"),
            R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：cacheRetentionDays"}})");
}

// Only "thumb" selects the small image; "raw" and an empty kind both lead to the preview. An id
// missing from the index gets the same message as a line that was never cached.
TEST_F(CacheHandlersTest, ResolvesCachedImagesByKind) {
  const fs::path orderDir = makeCachedLine();
  const struct {
    std::string photoId, kind, answer;
  } cases[] = {
      {"p1", "thumb", "\"" + (orderDir / "thumb/p1.jpg").string() + "\""},
      {"p1", "raw", "\"" + (orderDir / "preview/p1.jpg").string() + "\""},
      {"p2", "", "\"" + (orderDir / "preview/p2.jpg").string() + "\""},
      {"p9", "thumb", R"({"error":{"code":"HANDLER_ERROR","message":"本机缓存不存在或不完整，请先缓存照片。"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("read_photo_cache_image_path", imagePayload(c.photoId, c.kind)), c.answer) << c.kind;
  }
  // "preview-p1" in Base64.
  EXPECT_EQ(call("read_photo_cache_image", imagePayload("p1", "preview")), "\"cHJldmlldy1wMQ==\"");

  // The index still lists p2, so both commands have to look at the disk and must name the missing
  // path in the same words.
  fs::remove(orderDir / "preview/p2.jpg");
  const std::string missing = "缓存照片不存在 '" + (orderDir / "preview/p2.jpg").string() + "'";
  EXPECT_EQ(call("read_photo_cache_image_path", imagePayload("p2", "preview")),
            R"({"error":{"code":"HANDLER_ERROR","message":")" + missing + R"("}})");
  EXPECT_EQ(call("read_photo_cache_image", imagePayload("p2", "preview")),
            R"({"error":{"code":"HANDLER_ERROR","message":")" + missing + R"("}})");

  // Something that exists but cannot be read as a file.
  fs::create_directory(orderDir / "preview/p2.jpg");
  // The folder now at that path passes a check for existence, so the failure comes from the read
  // and has a message of its own.
  EXPECT_EQ(call("read_photo_cache_image", imagePayload("p2", "preview")),
            R"({"error":{"code":"HANDLER_ERROR","message":"读取缓存照片失败 ')" +
                (orderDir / "preview/p2.jpg").string() + R"('"}})");
  EXPECT_EQ(call("read_photo_cache_image_path", R"({"payload":{}})"),
            R"({"error":{"code":"HANDLER_ERROR","message":"本机缓存不存在或不完整，请先缓存照片。"}})");
}

TEST_F(CacheHandlersTest, AnIndexNamingFilesOutsideItsLineServesNone) {
  const fs::path orderDir = makeCachedLine();
  const fs::path elsewhere = dir_.writeFile("secret.txt", "secret");
  PhotoCacheIndex index;
  ASSERT_TRUE(readCacheIndex(root_, "1", "O1", "L1", 2, &index, nullptr));
  // Four ways to point elsewhere: an absolute path outside, one that begins with the line's folder
  // and then climbs three levels to the temporary folder, a system file, and a relative path. The
  // second would pass a comparison of prefixes. The last is refused although a file of that name
  // lies in the line's folder, since relative paths do not start there.
  for (const std::string& planted : {elsewhere.string(), (orderDir / ".." / ".." / ".." / "secret.txt").string(),
                                     std::string("/proc/self/environ"), std::string("preview/p1.jpg")}) {
    index.photos[0].localPreviewPath = planted;
    ASSERT_TRUE(writeCacheIndex(orderDir, index, nullptr));
    // Both commands are tried, since one hands out the path and the other the bytes, and neither
    // may do so.
    for (const char* method : {"read_photo_cache_image_path", "read_photo_cache_image"}) {
      EXPECT_EQ(call(method, imagePayload("p1", "preview")),
                R"({"error":{"code":"HANDLER_ERROR","message":"缓存索引中的照片路径不在该订单行的缓存目录内 ')" + planted +
                    R"('，请重新缓存"}})")
          << method << " " << planted;
    }
  }
}

TEST_F(CacheHandlersTest, StatusWithTheServerDownReportsTheLocalCache) {
  const std::string line = R"({"payload":{"orderId":"O1","orderLineId":"L1","shootRound":2,)"
                           R"("serverUrl":"127.0.0.1:1","serverToken":"k"}})";
  // Without the reason, which names the system's connection error.
  const auto withoutReason = [this, &line]() {
    // Checks the start of the reason and then copies the other members in their order, so the rest
    // can be compared as exact text.
    Json answer = Json::parse(call("get_photo_cache_status", line), nullptr);
    EXPECT_TRUE(answer["serverError"].asString().starts_with("照片服务端连接失败: ")) << answer.dump();
    Json rest = Json::object();
    for (const auto& [key, value] : answer.members()) {
      if (key != "serverError") rest.set(key, value);
    }
    return rest.dump();
  };
  // Nothing is cached yet: the counts are 0 and the version and time are null. The unreachable
  // server is reported in the answer and does not make the command fail.
  EXPECT_EQ(withoutReason(), R"({"status":"none","totalCount":0,"cachedCount":0,"serverVersion":null,"cachedAt":null,)"
                             R"("message":"照片服务端不可达，本机未缓存"})");
  makeCachedLine();
  // The counts now come from the index. The version is an empty text and not null, because
  // makeCachedLine() leaves it unset in an index that does exist.
  EXPECT_EQ(withoutReason(),
            R"({"status":"success","totalCount":2,"cachedCount":2,"serverVersion":"","cachedAt":"1718000000123",)"
            R"("message":"照片服务端不可达，已返回本机缓存状态"})");
}

TEST_F(CacheHandlersTest, StartingWithoutOrdersCreatesNoTask) {
  // No orders at all, an empty list, an object instead of a list, and a payload that is no object:
  // all four mean that nothing was selected.
  for (const char* payload : {R"({})", R"({"orders":[]})", R"({"orders":{"a":1}})", R"("x")"}) {
    EXPECT_EQ(call("start_photo_cache_tasks", std::string(R"({"payload":)") + payload + "}"),
              R"({"error":{"code":"HANDLER_ERROR","message":"请选择需要缓存的订单"}})")
        << payload;
  }
  // Looks into the pool because an error answer alone would not show that no task had been added.
  EXPECT_EQ(runtime_->pool().size(), 0u);
}

TEST_F(CacheHandlersTest, CleanupPassesOverTheFoldersTasksHold) {
  // Forty days, clearly beyond the 30 days of retention used below.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  const auto line = [&](const char* name) {
    const fs::path orderDir = root_ / "1" / name;
    dir_.writeFile(orderDir / "preview" / "a.jpg", "x");
    // Done after the file is written, because creating an entry renews the time of its folder. The
    // photo itself keeps its new time, and "finished" is still removed, so a fresh file does not
    // save an old line.
    for (const fs::path& entry : {orderDir / "preview", orderDir}) fs::last_write_time(entry, old);
    return orderDir.string();
  };
  std::vector<TaskJob> done;
  done.push_back(test::fakeJob("finished", line("finished")));
  start(std::move(done));
  // The job has to be over before the cleanup, so that its folder is no longer held and may be
  // removed.
  ASSERT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60)));
  std::vector<TaskJob> jobs;
  jobs.push_back(test::fakeJob("running", line("running"), false, &gate_));
  // One worker runs these jobs, so this one stays queued behind the gated one. A folder must be
  // spared even when its task has not begun.
  jobs.push_back(test::fakeJob("waiting", line("waiting")));
  start(std::move(jobs));
  // Start only hands the jobs over; waiting for the event makes sure that "running" is in its
  // first step when the cleanup runs.
  events_.waitFor(test::stepStarted("running", 0));

  call("cleanup_photo_cache", R"({"cacheMaxSizeGb":0,"cacheRetentionDays":30})");
  EXPECT_TRUE(fs::exists(root_ / "1" / "running"));
  EXPECT_TRUE(fs::exists(root_ / "1" / "waiting"));
  EXPECT_FALSE(fs::exists(root_ / "1" / "finished"));
  // The size rule counts them but passes them over too.
  const CacheCleanupResult sized = enforceCacheSizeLimit(root_, 1, runtime_->LeasedDirs());
  // Only the two held folders are left by now, so 0 means that neither was chosen for deletion.
  EXPECT_EQ(sized.sizeEnforcedCount, 0);
}

TEST_F(CacheHandlersTest, ClearingALineWaitsForTheTaskFillingItToStop) {
  const fs::path orderDir = makeCachedLine();
  std::vector<TaskJob> jobs;
  jobs.push_back(test::fakeJob("storing", orderDir.string(), false, &gate_));
  start(std::move(jobs));
  // Without this wait the clearing might cancel a job that had not begun, and the late write would
  // not be tested.
  events_.waitFor(test::stepStarted("storing", 0));
  // The worker stores the photo in hand once the cancel arrives, then stops.
  std::thread worker([&] {
    // The failed status is the sign that the clearing has cancelled the task. The late photo is
    // written before the gate opens, so it is on disk by the time the job can end.
    events_.waitFor([](const Json& event) { return event["taskStatus"].asString() == "failed"; });
    dir_.writeFile(orderDir / "preview" / "late.jpg", "late");
    gate_.open();
  });
  // Blocks until the job has stopped, so the other thread has to open the gate. Deleting earlier
  // would let late.jpg bring the folder back.
  const std::string answer =
      call("clear_photo_cache", R"({"payload":{"orders":[{"orderId":"O1","orderLineId":"L1","shootRound":2}]}})");
  worker.join();
  EXPECT_EQ(answer.rfind(R"([{"orderId":"O1")", 0), 0u) << answer;
  EXPECT_FALSE(fs::exists(orderDir));
  PhotoTask stopped;
  ASSERT_TRUE(runtime_->pool().Get("storing", &stopped));
  // The task ends as cancelled by the user, so a cleared line does not look like a failed
  // download.
  EXPECT_EQ(stopped.message, "用户取消缓存");
}

TEST(CacheHandlers, OpenRootDirCreatesTheRootAndReportsLaunchFailures) {
  test::TempDir dir;
  const fs::path root = dir.path() / "nested" / "photo-cache";
  CommandDispatcher dispatcher;
  // No task is started here, so the runtime is given no sink for events.
  RegisterCache(dispatcher, root, std::make_shared<TaskRuntime>(nullptr));
  {
    test::FakeOpener opener;
    EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"), "null");
    // Neither "nested" nor the root existed before, so the command has to create both levels
    // before it opens the folder.
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(opener.awaitArguments(), std::vector<std::string>{root.string()});
  }

  // With an empty folder as the whole PATH no program can be found to open the root. The root
  // exists by now, so "No such file or directory" speaks of the program and not of the folder.
  const test::ScopedEnv noOpener("PATH", dir.makeDir("empty-bin").string());
  EXPECT_EQ(dispatcher.Dispatch("open_photo_cache_root_dir", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"打开缓存目录失败 ')" + root.string() +
                R"('：No such file or directory"}})");

  // The parent is a regular file, so creating the root fails with "Not a directory" before any
  // program is launched.
  const fs::path blocked = dir.writeFile("file") / "photo-cache";
  CommandDispatcher blockedDispatcher;
  RegisterCache(blockedDispatcher, blocked, std::make_shared<TaskRuntime>(nullptr));
  EXPECT_EQ(blockedDispatcher.Dispatch("open_photo_cache_root_dir", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"无法创建缓存目录 ')" + blocked.string() +
                R"('：Not a directory"}})");

  // The byte 0xFF does not occur in UTF-8, so this path cannot be put into a JSON answer
  // unchanged.
  const fs::path notUtf8 = dir.path() / "bad\xff";
  CommandDispatcher notUtf8Dispatcher;
  RegisterCache(notUtf8Dispatcher, notUtf8, std::make_shared<TaskRuntime>(nullptr));
  const std::string answer = notUtf8Dispatcher.Dispatch("open_photo_cache_root_dir", "{}");
  // The answer stays UTF-8: the byte comes back as U+FFFD.
  EXPECT_NE(answer.find("路径不是合法 UTF-8：" + (dir.path() / "bad\uFFFD").string()), std::string::npos)
      << answer;
}

}  // namespace
}  // namespace lum::mac
