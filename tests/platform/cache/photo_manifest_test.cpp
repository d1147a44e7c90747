#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cache/photo_manifest.h"
#include "cache_server.h"
#include "json.h"

namespace lum::mac {
namespace {

// Takes the parser's own wording and drops the parsed value, so the expected fetch errors follow
// the parser if its messages change.
std::string parserMessage(std::string_view text) {
  std::string error;
  Json::parse(text, &error);
  return error;
}

// Each photo as one line of its fields, flags last.
std::string describe(const PhotoManifest& manifest) {
  // The four flags are joined without a separator, so "102-1" reads as 1, 0, 2, -1. A photo with
  // nothing usable gives "|||||||0|-1-1-1-1": seven empty texts, size 0 and four flags of -1.
  std::string text = "version=" + manifest.version;
  for (const CacheManifestPhoto& p : manifest.photos) {
    text += "\n" + p.photoId + "|" + p.fileName + "|" + p.rawUri + "|" + p.previewUri + "|" + p.thumbUri + "|" +
            p.md5 + "|" + p.updatedAt + "|" + std::to_string(p.fileSize) + "|" + std::to_string(p.complete) +
            std::to_string(p.rawUploaded) + std::to_string(p.previewUploaded) + std::to_string(p.thumbUploaded);
  }
  return text;
}

// A value of the wrong type counts as missing and does not fail the document. Texts given as
// numbers become empty, and a size given as text becomes 0. Numbers lose their fraction toward
// zero: 12.9 gives 12, 2.7 gives 2 and -3.5 gives -3. A flag keeps false as 0, apart from -1 for
// null, text or absence. Even the bare 7 in the list still yields a photo, made of defaults.
TEST(PhotoManifest, ReadsDocumentsTolerantly) {
  const struct {
    const char* document;
    const char* manifest;
  } cases[] = {
      {R"([1])", "version="},
      {R"({"version":3,"photos":{"a":1}})", "version="},
      {R"({"version":"v1","photos":[7]})", "version=v1\n|||||||0|-1-1-1-1"},
      {R"({"version":"v2","photos":[{"photoId":"p1","fileName":"a.jpg","rawUri":"r","previewUri":"p",)"
       R"("thumbUri":"t","md5":"m","updatedAt":"1","fileSize":12.9,"complete":true,"rawUploaded":false,)"
       R"("previewUploaded":2.7,"thumbUploaded":null,"other":1}]})",
       "version=v2\np1|a.jpg|r|p|t|m|1|12|102-1"},
      {R"({"photos":[{"photoId":5,"fileSize":"12","updatedAt":1718000000123,"complete":"1","rawUploaded":-3.5}]})",
       "version=\n|||||||0|-1-3-1-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(ParsePhotoManifest(Json::parse(c.document, nullptr))), c.manifest) << c.document;
  }
}

CacheManifestPhoto photo(const std::string& photoId, const std::string& fileName) {
  CacheManifestPhoto photo;
  photo.photoId = photoId;
  photo.fileName = fileName;
  return photo;
}

// Names are given in list order, and the first photo to ask for a name keeps it. The second
// "a.jpg" adds its id and becomes "a-p.jpg". The next would be "a-p-2.jpg", which photo q already
// holds, so it moves on to "a-p-3.jpg". "a/b.jpg" and "a?b.jpg" both turn into "a_b.jpg", so the
// later one adds its id "y". ".." leaves no usable name and gets the fallback.
TEST(PhotoManifest, LocalNamesAreDistinctSafeNames) {
  const std::vector<CacheManifestPhoto> photos = {
      photo("p", "a.jpg"), photo("q", "a-p-2.jpg"), photo("p", "a.jpg"), photo("p", "a.jpg"),
      photo("p", "a.jpg"), photo("../x", "a/b.jpg"), photo("y", "a?b.jpg"), photo("", ".."),
  };
  EXPECT_EQ(LocalFileNames(photos), (std::vector<std::string>{"a.jpg", "a-p-2.jpg", "a-p.jpg", "a-p-3.jpg",
                                                              "a-p-4.jpg", "a_b.jpg", "a_b-y.jpg", "默认商品"}));
}

// A broken server may list one name and id over and over: a manifest within
// its 16 MiB holds half a million such photos. Each still gets its own name
// at once, not after trying every number before it.
TEST(PhotoManifest, OneNameListedOverAndOverStillGetsDistinctNames) {
  const std::vector<CacheManifestPhoto> photos(200'000, photo("p", "a.jpg"));
  const std::vector<std::string> names = LocalFileNames(photos);
  ASSERT_EQ(names.size(), photos.size());
  // Index 0 keeps "a.jpg", index 1 adds the id and index n from 2 on adds "-n", hence 199999 for
  // the last of 200,000.
  EXPECT_EQ(names[1], "a-p.jpg");
  EXPECT_EQ(names.back(), "a-p-199999.jpg");
  // A set drops duplicates, so equal sizes prove that no name was given twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// Adds nothing to the server fixture; the separate type gives these tests a suite name of their
// own.
class FetchManifestTest : public CacheServerTest {};

TEST_F(FetchManifestTest, ReadsTheServersManifestWithIdsAsOnePathSegment) {
  // Left unescaped in a URL, "#" would end the path and "?" would start the query, so the request
  // would reach another line or none.
  addPhotos("订单 1", "L#1?", {"a.jpg", "b.jpg", "c.jpg.uploading"});
  PhotoManifest manifest;
  std::string error;
  // No scheme and a trailing "/": normalised first.
  const std::string base = "127.0.0.1:" + std::to_string(server_.port()) + "/";
  ASSERT_TRUE(FetchManifest(base, "", "订单 1", "L#1?", &manifest, &error)) << error;
  EXPECT_NE(manifest.version, "");
  ASSERT_EQ(manifest.photos.size(), 3u);
  const CacheManifestPhoto& a = manifest.photos[0];
  EXPECT_EQ(a.fileName, "a.jpg");
  EXPECT_EQ(a.rawUri, "zet-photo://raw/" + a.photoId);
  // The expected size is read from the server's own copy, so the test does not depend on how the
  // image was encoded.
  const auto size = std::filesystem::file_size(server_.photosDir() / "订单 1" / "L#1?" / "a.jpg");
  EXPECT_EQ(a.fileSize, static_cast<std::int64_t>(size));
  EXPECT_EQ(a.md5.size(), 32u);
  // The server lists "c.jpg.uploading" under its final name, and only the flags tell that the
  // upload is still running.
  EXPECT_EQ(manifest.photos[2].fileName, "c.jpg");
  EXPECT_EQ(manifest.photos[2].complete, 0);
  EXPECT_EQ(manifest.photos[2].thumbUploaded, 0);
}

// "0,0,...,0": `count` zeros.
std::string manyZeros(std::size_t count) {
  // Starts with commas only and then puts a zero at each even index: a count of 3 gives five
  // characters, "0,0,0". The count must be at least 1, since 0 would wrap the length around to the
  // largest size.
  std::string text(2 * count - 1, ',');
  for (std::size_t i = 0; i < text.size(); i += 2) text[i] = '0';
  return text;
}

TEST_F(FetchManifestTest, FailuresSayWhatWentWrongAndLeaveTheManifestAlone) {
  addPhotos("O1", "L1", {"a.jpg"});
  const std::string path = "/api/photos/orders/O1/lines/L1/manifest";
  // The two kinds of excess are kept apart. 2'000'001 zeros take about 4 MB of text, well inside
  // the byte limit, so only the number of values can reject them. The 17 MiB of spaces hold no
  // value at all and fail on length alone.
  const struct {
    const char* name;
    std::string faultJson;
    std::string serverUrl;
    std::string error;  // a prefix; empty: success
  } cases[] = {
      {"server error", R"({"match":")" + path + R"(","status":500,"times":1})", "", "照片服务端返回异常: HTTP 500"},
      {"empty body", R"({"match":")" + path + R"(","status":200,"body":"","times":1})", "",
       "解析照片清单失败：" + parserMessage("")},
      {"not JSON", R"({"match":")" + path + R"(","status":200,"body":"not json","times":1})", "",
       "解析照片清单失败：" + parserMessage("not json")},
      {"unknown line", "", "", "照片服务端返回异常: HTTP 404"},
      {"refused", "", "http://127.0.0.1:1", "照片服务端连接失败: "},
      // The server runs: not a failure to connect.
      {"cut off mid-answer", R"({"match":")" + path + R"(","resetAfterBytes":10,"times":1})", "",
       "照片清单读取中途断开: "},
      {"headers too large", R"({"match":")" + path + R"(","headerBytes":400000,"times":1})", "",
       "拉取照片清单失败：响应头超过 64 KB 上限"},
      {"root not an object", R"({"match":")" + path + R"(","status":200,"body":"[1]","times":1})", "", ""},
      // Small in bytes, huge once built.
      {"too many values", R"({"match":")" + path + R"(","status":200,"body":"{\"photos\":[)" + manyZeros(2'000'001) +
                              R"(]}","times":1})", "", "照片清单过大"},
      {"too long", R"({"match":")" + path + R"(","status":200,"body":")" + std::string(17 * 1024 * 1024, ' ') +
                       R"(","times":1})", "", "照片清单过大"},
      {"too long, without a length", R"({"match":")" + path + R"(","extraBytes":67108864,"times":1})", "",
       "照片清单过大"},
  };
  for (const auto& c : cases) {
    if (!c.faultJson.empty()) fault(c.faultJson);
    // The "before" version marks the manifest, so a failure that wrote to it would show in the
    // check below.
    PhotoManifest manifest{"before", {}};
    std::string error;
    // No fault is needed for the unknown line: L9 was not added to the server, which answers 404
    // by itself.
    const bool read = FetchManifest(c.serverUrl.empty() ? server_.baseUrl() : c.serverUrl, "", "O1",
                                    std::string(c.name) == "unknown line" ? "L9" : "L1", &manifest, &error);
    EXPECT_EQ(read, c.error.empty()) << c.name << ": " << error;
    if (c.error.empty()) {
      // A root that is no object still counts as a successful read, so here "before" has to be
      // replaced by an empty manifest.
      EXPECT_EQ(manifest.version, "") << c.name;
      EXPECT_TRUE(manifest.photos.empty()) << c.name;
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
      EXPECT_EQ(manifest.version, "before") << c.name;
    }
  }
}

}  // namespace
}  // namespace lum::mac
