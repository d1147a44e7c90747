/*
 * Checks the cache methods of lum-host through single calls. Every call is a fresh process, so no
 * task or other memory carries over and what one call leaves for the next is on disk. Most of the
 * cache content is built by hand, without a photo server, and answers are compared with exact JSON
 * text. Where a server address is needed, it is one where the tests expect no listener.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "lum_host_child.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// lum-host answering one call.
class LumHostCacheCli : public lum::test::LumHostWithCache {
 protected:
  // Anything on standard error fails the test, but the exit status is not looked at, so an error
  // answer comes back like any other. The final line feed is cut off; no output gives "".
  std::string call(const std::string& method, const std::string& params = "{}") const {
    const lum::test::ProgramOutcome outcome =
        lum::test::runProgram(LUM_HOST_BINARY, {"--base-dir", base_.path().string(), "call", method, params});
    EXPECT_EQ(outcome.err, "") << method;
    return outcome.out.empty() ? "" : outcome.out.substr(0, outcome.out.size() - 1);
  }

  // An order line cached by hand: tenant 1, order O1, line L1, round 1, one
  // photo p1 whose preview holds "hello".
  fs::path writeCachedLine() const {
    const fs::path orderDir = cache_ / "1" / "O1_L1_1";
    // These paths are absolute, and joining an absolute path to base_ yields that path unchanged,
    // so the files land in the cache directory.
    const std::string preview = base_.writeFile(orderDir / "preview" / "a.jpg", "hello").string();
    const std::string thumb = base_.writeFile(orderDir / "thumb" / "a.jpg", "hi").string();
    base_.writeFile(orderDir / "cache-index.json",
                    R"({"tenantId":"1","orderId":"O1","orderLineId":"L1","shootRound":1,"source":"photo-server",)"
                    R"("serverVersion":"v3","cachedAt":"1718000000123","photos":[{"photoId":"p1","fileName":"a.jpg",)"
                    R"("localPreviewPath":")" +
                        preview + R"(","localThumbPath":")" + thumb + R"(","fileSize":5}]})");
    return orderDir;
  }
};

TEST_F(LumHostCacheCli, ACacheDirHoldingNulIsNotTaken) {
  const fs::path orderDir = writeCachedLine();
  // The raw string passes the escape on to the JSON, where it stands for a real NUL after the
  // path; read as a C string, the setting would look like cache_ itself.
  base_.writeFile("config.json", R"({"cacheDir":")" + cache_.string() + R"(\u0000"})");
  const std::string never = R"({"payload":{"tenantId":"1","orders":[{"orderId":"X","orderLineId":"Y"}]}})";
  // Cut at the NUL, the line's directory would be the whole cache.
  EXPECT_EQ(call("clear_photo_cache", never).find(cache_.string()), std::string::npos);
  EXPECT_TRUE(fs::exists(orderDir / "cache-index.json"));
}

TEST_F(LumHostCacheCli, AConfigThatCannotBeReadGivesTheDefaults) {
  const std::string defaultCache = (home_.path() / "Library/Application Support/栗汐选片/photo-cache").string();
  fs::remove(base_.path() / "config.json");
  // A directory in place of the file: it exists but cannot be read as text.
  fs::create_directory(base_.path() / "config.json");
  EXPECT_EQ(call("get_photo_cache_root_dir"), "\"" + defaultCache + "\"");
  fs::remove(base_.path() / "config.json");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
  // call has to give the defaults without hanging.
  ASSERT_EQ(mkfifo((base_.path() / "config.json").c_str(), 0600), 0);
  EXPECT_EQ(call("get_photo_cache_root_dir"), "\"" + defaultCache + "\"");
}

TEST_F(LumHostCacheCli, TaskMethodsAnswerOnAnEmptyPool) {
  EXPECT_EQ(call("list_photo_import_tasks"), "[]");
  // An id that matches no task is not an error: cancelling and clearing both answer null.
  EXPECT_EQ(call("cancel_photo_import_task", R"({"taskId":"1718000000123-cache-1-0"})"), "null");
  EXPECT_EQ(call("clear_photo_import_task", R"({"taskId":"nope"})"), "null");
  EXPECT_EQ(call("clear_finished_photo_import_tasks"), "null");
}

TEST_F(LumHostCacheCli, LocalCacheMethodsWorkOnAHandMadeCache) {
  const fs::path orderDir = writeCachedLine();
  // This folder sits beside the tenant directories. Its 1000 bytes must count neither as an order
  // nor in totalBytes, and the cleanup must leave it in place.
  base_.writeFile(cache_ / "desktop-carousel" / "x" / "big.jpg", std::string(1000, 'x'));

  EXPECT_EQ(call("get_photo_cache_root_dir"), "\"" + cache_.string() + "\"");
  // The 7 is "hello" (5) plus "hi" (2). The index size is read from disk because it depends on the
  // length of the paths inside it.
  const std::string lineBytes = std::to_string(fs::file_size(orderDir / "cache-index.json") + 7);
  EXPECT_EQ(call("get_photo_cache_usage"),
            R"({"totalBytes":)" + lineBytes + R"(,"orderCount":1,"cacheRoot":")" + cache_.string() + R"("})");
  // No tenant is given, yet both directories come out under tenant 1, with round 1. The line that
  // is not cached still gets an entry, with cachedAt null and zero totals.
  EXPECT_EQ(call("check_local_cache_status",
                 R"({"payload":{"orders":[{"orderId":"O1","orderLineId":"L1"},{"orderId":"O2","orderLineId":"L1"}]}})"),
            R"([{"orderId":"O1","orderLineId":"L1","shootRound":1,"hasCache":true,"cachedAt":"1718000000123",)"
            R"("photoCount":1,"totalBytes":)" +
                lineBytes + R"(,"cacheDir":")" + orderDir.string() +
                R"("},{"orderId":"O2","orderLineId":"L1","shootRound":1,"hasCache":false,"cachedAt":null,)"
                R"("photoCount":0,"totalBytes":0,"cacheDir":")" +
                (cache_ / "1" / "O2_L1_1").string() + R"("}])");

  const std::string photo = R"({"payload":{"tenantId":"","orderId":"O1","orderLineId":"L1","photoId":"p1","kind":")";
  EXPECT_EQ(call("read_photo_cache_image_path", photo + R"(thumb"}})"),
            "\"" + (orderDir / "thumb" / "a.jpg").string() + "\"");
  // The answer is Base64: the 5 bytes of "hello" become 8 characters, the last one padding.
  EXPECT_EQ(call("read_photo_cache_image", photo + R"(preview"}})"), "\"aGVsbG8=\"");
  const std::string status =
      call("get_photo_cache_status", R"({"payload":{"orderId":"O1","orderLineId":"L1","serverUrl":"127.0.0.1:1"}})");
  // Cut before serverError, whose ending is the connection failure's own wording; only its fixed
  // beginning is checked below.
  EXPECT_EQ(status.substr(0, status.find(R"(,"serverError":)")),
            R"({"status":"success","totalCount":1,"cachedCount":1,"serverVersion":"v3","cachedAt":"1718000000123",)"
            R"("message":"照片服务端不可达，已返回本机缓存状态")");
  EXPECT_NE(status.find(R"("serverError":"照片服务端连接失败: )"), std::string::npos) << status;

  // Zero is not taken as a limit of no bytes or no days, or the cached line would be removed here.
  EXPECT_EQ(call("cleanup_photo_cache", R"({"cacheMaxSizeGb":0,"cacheRetentionDays":0})"),
            R"({"expiredCount":0,"sizeEnforcedCount":0,"freedBytes":0,"message":"缓存用量正常，无需清理"})");
  // 40 days is past the 30 days of retention used next. The empty entry makes orderDir / "", the
  // directory itself.
  for (const char* entry : {"preview", "thumb", "cache-index.json", ""}) {
    fs::last_write_time(orderDir / entry, fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
  }
  // The line goes by age, not by size, as it is far below 1 GB. Its few bytes show as 0 MB in the
  // message, while freedBytes is exact.
  EXPECT_EQ(call("cleanup_photo_cache", R"({"cacheMaxSizeGb":1,"cacheRetentionDays":30})"),
            R"({"expiredCount":1,"sizeEnforcedCount":0,"freedBytes":)" + lineBytes +
                R"(,"message":"清理 1 个过期缓存，共释放 0 MB"})");
  EXPECT_FALSE(fs::exists(orderDir));
  EXPECT_TRUE(fs::exists(cache_ / "desktop-carousel" / "x" / "big.jpg"));
}

}  // namespace
