#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cache/photo_download.h"
#include "cache_server.h"
#include "photo_http.h"
#include "scratch_mount.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

class PhotoDownloadTest : public CacheServerTest {
 protected:
  // The photo has to be on the server before its manifest is read, because the id that the tests
  // put into URLs and messages comes from there.
  PhotoDownloadTest() {
    addPhotos("O1", "L1", {"a.jpg"}, 640, 480);
    photo_ = manifest("O1", "L1").photos.at(0);
  }

  // An empty serverUrl selects the fixture's server. The error is overwritten on success too, so
  // its pointer must not be null, while worthRetrying may be.
  bool download(const std::string& kind, const fs::path& destination, std::string* error,
                const std::string& serverUrl = "", bool* worthRetrying = nullptr) {
    const PhotoDownload result =
        DownloadPhotoFile(client_, serverUrl.empty() ? server_.baseUrl() : serverUrl, "", photo_, kind, destination, {});
    *error = result.error;
    if (worthRetrying) *worthRetrying = result.worthRetrying;
    return result.stored;
  }

  // One client for all: its kept connection must not carry one download's
  // failure into the next.
  PhotoHttpClient client_;
  CacheManifestPhoto photo_;
};

TEST_F(PhotoDownloadTest, StoresEachKindWhereItIsAsked) {
  for (const std::string kind : {"preview", "thumb"}) {
    // The test body creates neither cache/preview nor cache/thumb, so the download has to make the
    // missing folders itself.
    const fs::path destination = dir_.path() / "cache" / kind / "a.jpg";
    std::string error;
    ASSERT_TRUE(download(kind, destination, &error)) << error;
    EXPECT_EQ(lum::test::readFile(destination), serverImage(photo_.photoId, kind)) << kind;
  }
}

TEST_F(PhotoDownloadTest, FailuresNameThePhotoAndKeepTheEarlierFile) {
  const fs::path destination = dir_.writeFile("cache/thumb/a.jpg", "earlier");
  const std::string id = photo_.photoId;
  // Sizes are chosen well past the limits: 67108864 extra bytes are 64 MiB against a 4 MB cap, and
  // 400000 header bytes exceed 64 KB. Each fault has "times":1, so it is used up by the failing
  // request and the follow-up download meets a normal server.
  const struct {
    const char* name;
    std::string faultJson;
    std::string serverUrl;
    std::string error;  // a prefix: the system's text may follow
    bool worthRetrying;
  } cases[] = {
      {"not found", R"({"match":"/api/photos/)" + id + R"(/thumb","status":404,"times":1})", "",
       "下载 thumb/" + id + " 失败: HTTP 404", false},
      {"server error", R"({"match":"/api/photos/)" + id + R"(/thumb","status":503,"times":1})", "",
       "下载 thumb/" + id + " 失败: HTTP 503", true},
      {"refused", "", "http://127.0.0.1:1", "下载 thumb/" + id + " 连接失败，照片服务端可能未启动", true},
      {"reset mid-body", R"({"match":"/api/photos/)" + id + R"(/thumb","resetAfterBytes":10,"times":1})", "",
       "下载 thumb/" + id + " 失败：应答中途断开（", true},
      // A broken server or a portal answers the same the next time.
      {"past the thumbnail cap", R"({"match":"/api/photos/)" + id + R"(/thumb","extraBytes":67108864,"times":1})", "",
       "下载 thumb/" + id + " 失败：应答超过 4 MB 上限，已停止接收", false},
      {"headers too large", R"({"match":"/api/photos/)" + id + R"(/thumb","headerBytes":400000,"times":1})", "",
       "下载 thumb/" + id + " 失败：响应头超过 64 KB 上限", false},
      {"a web page", R"({"match":"/api/photos/)" + id + R"(/thumb","status":200,"body":"<html></html>",)"
                     R"("contentType":"text/html","times":1})", "",
       "下载 thumb/" + id + " 失败：应答是文本（text/html），不是照片", false},
  };
  for (const auto& c : cases) {
    if (!c.faultJson.empty()) fault(c.faultJson);
    std::string error;
    // Seeded with the opposite of the expected value, so the check below passes only if the call
    // wrote the flag.
    bool worthRetrying = !c.worthRetrying;
    EXPECT_FALSE(download("thumb", destination, &error, c.serverUrl, &worthRetrying)) << c.name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(worthRetrying, c.worthRetrying) << c.name;
    EXPECT_EQ(lum::test::readFile(destination), "earlier") << c.name;
    // The next download on the same client is whole again.
    EXPECT_TRUE(download("thumb", dir_.path() / "cache" / "again.jpg", &error)) << c.name << ": " << error;
  }
}

TEST_F(PhotoDownloadTest, AFullOrReadOnlyDiskIsReportedAsSuch) {
  {
    LUM_MOUNT_TMPFS_OR_SKIP(small, 4 * 1024, false);
    // A preview of 4096 bytes or less could fit the mount above, and the download would then not
    // run out of space.
    ASSERT_GT(serverImage(photo_.photoId, "preview").size(), 4096u);
    std::string error;
    EXPECT_FALSE(download("preview", small->path() / "preview" / "a.jpg", &error));
    EXPECT_EQ(error, "下载 preview/" + photo_.photoId + " 失败，磁盘空间不足（请清理本地磁盘后重试）");
  }
  // The first mount was confined to its own block, so its scope has ended before this one begins.
  LUM_MOUNT_TMPFS_OR_SKIP(readOnly, 64 * 1024, true);
  std::string error;
  EXPECT_FALSE(download("preview", readOnly->path() / "preview" / "a.jpg", &error));
  EXPECT_EQ(error, "本地磁盘空间不足，无法开始导入: 写入探针文件失败");
}

}  // namespace
}  // namespace lum::mac
