#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cache/photo_originals.h"
#include "cache_server.h"
#include "json.h"
#include "photo_cache.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Members without the surrounding braces, because fetch() splices them into a larger payload.
constexpr char kLine[] = R"("tenantId":"7","orderId":"O1","orderLineId":"L1")";

// Order line O1/L1 of tenant 7 cached from the stand-in, whose originals
// the tests fetch.
class PhotoOriginalsTest : public CacheServerTest {
 protected:
  // The photos must be on the server before the task starts, and the runtime must be idle before a
  // test begins, since fetching an original needs the index that the task writes.
  void SetUp() override {
    addPhotos("O1", "L1", {"a.jpg", "b.jpg"}, 300, 200);
    call("start_photo_cache_tasks", R"({"payload":{"tenantId":"7","serverUrl":")" + server_.baseUrl() +
                                        R"(","orders":[{"orderId":"O1","orderLineId":"L1"}]}})");
    ASSERT_TRUE(runtime_->WaitIdle(60s));
    photoIds_ = {manifest("O1", "L1").photos.at(0).photoId, manifest("O1", "L1").photos.at(1).photoId};
  }

  // The id and URL are inserted without JSON escaping, so neither may contain a quote or a
  // backslash.
  std::string fetch(const std::string& photoId, const std::string& serverUrl) const {
    return call("fetch_photo_original", R"({"payload":{)" + std::string(kLine) + R"(,"photoId":")" + photoId +
                                            R"(","serverUrl":")" + serverUrl + R"(","serverToken":""}})");
  }
  std::string fetch(const std::string& photoId) const { return fetch(photoId, server_.baseUrl()); }

  // Leaves out shootRound, which then counts as 1, the round that orderDir() names.
  void clearLine() const {
    call("clear_photo_cache", R"({"payload":{"tenantId":"7","orders":[{"orderId":"O1","orderLineId":"L1"}]}})");
  }
  fs::path orderDir() const { return cacheOrderDir(root_, "7", "O1", "L1", 1); }
  fs::path originals() const { return orderDir() / "originals"; }
  static std::string answerOf(const fs::path& path) { return Json(path.string()).dump(); }
  // The message goes in as it is and must match the escaped form in the answer, so it cannot hold
  // characters that JSON escapes.
  static std::string errorOf(const std::string& message) {
    return R"({"error":{"code":"HANDLER_ERROR","message":")" + message + R"("}})";
  }

  // In manifest order: index 0 is a.jpg and index 1 is b.jpg, which the expected paths rely on.
  std::vector<std::string> photoIds_;
};

// A file that cannot be opened gives an empty string, so a comparison with real image bytes fails
// instead of throwing.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing folder counts as 0, because the error code overload yields the end iterator instead of
// throwing. Zero therefore covers both "never made" and "empty".
std::size_t fileCount(const fs::path& folder) {
  std::error_code ignored;
  std::size_t count = 0;
  for (fs::directory_iterator it(folder, ignored), end; it != end; ++it) count += 1;
  return count;
}

TEST_F(PhotoOriginalsTest, FetchesTheOriginalOnceAndThenAnswersFromTheFolder) {
  const fs::path original = originals() / "a.jpg";
  EXPECT_EQ(fetch(photoIds_[0]), answerOf(original));
  EXPECT_EQ(fileText(original), serverImage(photoIds_[0], "original"));

  // The server would fail now: the file kept is the answer.
  fault(R"({"match":"/api/photos/","status":503})");
  EXPECT_EQ(fetch(photoIds_[0]), answerOf(original));

  // A file cut short is no original; it is fetched again.
  server_.resetFaults();
  // Ten bytes stand for a download that stopped early; the name alone must not be enough to answer
  // from the folder.
  fs::resize_file(original, 10);
  EXPECT_EQ(fetch(photoIds_[0]), answerOf(original));
  EXPECT_EQ(fileText(original), serverImage(photoIds_[0], "original"));
}

TEST_F(PhotoOriginalsTest, AFailedFetchSaysWhyAndLeavesNoFile) {
  const std::string id = photoIds_[0];
  // An empty message marks the case whose full text is not fixed; only the part about the broken
  // answer is looked for.
  struct Case {
    const char* name;
    std::string fault;  // none when empty
    std::string serverUrl;
    std::string message;
  } cases[] = {
      {"missing on the server", R"({"match":"/api/photos/","status":404})", server_.baseUrl(),
       "下载 original/" + id + " 失败: HTTP 404"},
      {"server down", "", "http://127.0.0.1:1", "下载 original/" + id + " 连接失败，照片服务端可能未启动"},
      {"no server", "", "", "读取原图需要照片服务端地址，请先在“连接设置”里连接照片服务端"},
      {"broken off", R"({"match":"/api/photos/","resetAfterBytes":100})", server_.baseUrl(), ""},
      {"not cached", "", server_.baseUrl(), "本机缓存不存在或不完整，请先缓存照片。"},
  };
  for (const Case& c : cases) {
    // These faults carry no "times", so without the reset one would stay active into the next
    // case.
    server_.resetFaults();
    if (!c.fault.empty()) fault(c.fault);
    // The expected text selects the id: the "not cached" case asks for one that the index does not
    // list.
    const std::string answer = fetch(c.message.starts_with("本机") ? "unknown" : id, c.serverUrl);
    if (c.message.empty()) {
      EXPECT_NE(answer.find("应答中途断开"), std::string::npos) << c.name << ": " << answer;
    } else {
      EXPECT_EQ(answer, errorOf(c.message)) << c.name;
    }
    EXPECT_EQ(fileCount(originals()), 0u) << c.name;
  }
}

TEST_F(PhotoOriginalsTest, AnIdFromTheIndexNeverNamesAFileOutsideTheFolder) {
  // The index is a file on disk; one that was tampered with names a photo
  // "../../escape" whose original the server (by a fault) sends.
  PhotoCacheIndex index;
  ASSERT_TRUE(readCacheIndex(root_, "7", "O1", "L1", 1, &index, nullptr));
  index.photos.at(0).photoId = "../../escape";
  // The planted body "jpeg" has four bytes and could not agree with the size recorded when the
  // line was cached.
  index.photos.at(0).fileSize = 0;
  ASSERT_TRUE(writeCacheIndex(orderDir(), index, nullptr));
  fault(R"({"match":"/api/photos/","status":200,"body":"jpeg","contentType":"image/jpeg"})");

  // The file is called a.jpg although the id is a path, so the local name does not come from the
  // id.
  EXPECT_EQ(fetch("../../escape"), answerOf(originals() / "a.jpg"));
  EXPECT_EQ(fileText(originals() / "a.jpg"), "jpeg");
  // From originals/, "../../escape" leads to the tenant folder; the next check covers a climb of
  // one level only.
  EXPECT_FALSE(fs::exists(root_ / "7" / "escape"));
  EXPECT_FALSE(fs::exists(orderDir() / "escape"));
}

TEST_F(PhotoOriginalsTest, AnOriginalsFolderThatIsALinkIsRefused) {
  const fs::path elsewhere = dir_.writeFile("elsewhere/kept", "keep").parent_path();
  // Nothing has been fetched yet, so originals/ does not exist and the link can take its name.
  fs::create_directory_symlink(elsewhere, originals());
  EXPECT_EQ(fetch(photoIds_[0]), errorOf("拒绝使用链接的原图目录 '" + originals().string() +
                                         "'，请清除该订单行的缓存后重试"));
  EXPECT_EQ(fileCount(elsewhere), 1u);
}

TEST_F(PhotoOriginalsTest, TheFolderDropsTheLeastRecentlyUsedBeyondItsBound) {
  // A full folder, its files used an hour ago and earlier, "old-0" first.
  const auto hourAgo = fs::file_time_type::clock::now() - 1h;
  // The last write time stands for the last use, and each file is one second newer than the one
  // before. Once "old-0" is moved 30 minutes ahead, "old-1" is the oldest. This holds while the
  // bound stays within 1800 files, one per second of those 30 minutes.
  for (std::size_t i = 0; i < kMaxOriginalsPerLine; ++i) {
    const fs::path kept = dir_.writeFile(originals() / ("old-" + std::to_string(i)), "x");
    fs::last_write_time(kept, hourAgo + std::chrono::seconds(i));
  }
  // Using one counts: "old-0" is now the newest of the old ones.
  fs::last_write_time(originals() / "old-0", hourAgo + 30min);

  EXPECT_EQ(fetch(photoIds_[0]), answerOf(originals() / "a.jpg"));
  // The folder was exactly full, so one file in means one file out.
  EXPECT_EQ(fileCount(originals()), kMaxOriginalsPerLine);
  EXPECT_TRUE(fs::exists(originals() / "old-0"));
  EXPECT_FALSE(fs::exists(originals() / "old-1"));
  EXPECT_TRUE(fs::exists(originals() / "old-2"));
}

TEST_F(PhotoOriginalsTest, TheOriginalsCountInTheUsageAndGoWithTheLine) {
  // Measured before the fetch, so the difference below is the size of the one original added.
  const std::string usage = call("get_photo_cache_usage", "{}");
  ASSERT_EQ(fetch(photoIds_[1]), answerOf(originals() / "b.jpg"));
  const Json before = Json::parse(usage, nullptr);
  const Json after = Json::parse(call("get_photo_cache_usage", "{}"), nullptr);
  EXPECT_EQ(after["totalBytes"].asInt() - before["totalBytes"].asInt(),
            static_cast<std::int64_t>(fs::file_size(originals() / "b.jpg")));

  clearLine();
  EXPECT_FALSE(fs::exists(orderDir()));
}

TEST_F(PhotoOriginalsTest, ALineClearedWhileItsOriginalIsOnItsWayStaysCleared) {
  // The answer holds back long enough for the clearing to end first; the
  // line is cleared once the fetch has read its index and made its folder.
  fault(R"({"match":"/api/photos/)" + photoIds_[0] + R"(/original","stallMs":2000})");
  const int watch = inotify_init1(IN_CLOEXEC);
  // The watch is set before the thread starts, so the creation cannot be missed. It reports only
  // entries made directly in the line's folder, and a failed inotify_init1 ends up here as well.
  ASSERT_GE(inotify_add_watch(watch, orderDir().c_str(), IN_CREATE), 0);
  std::string answer;
  std::thread fetching([&] { answer = fetch(photoIds_[0]); });
  pollfd created{watch, POLLIN, 0};
  // An EXPECT and not an ASSERT: returning early would destroy a thread that can still be joined,
  // which ends the whole process.
  EXPECT_EQ(poll(&created, 1, 30'000), 1) << "the fetch never made originals/";
  clearLine();
  fetching.join();
  close(watch);
  // The answer is read only after the join. The fetch has to notice that its line is gone and must
  // not bring the folder back by storing the file.
  EXPECT_EQ(answer, errorOf("本机缓存不存在或不完整，请先缓存照片。"));
  EXPECT_FALSE(fs::exists(orderDir()));
}

}  // namespace
}  // namespace lum::mac
