/*
 * Checks how the photo cache names, writes, reads and deletes its order directories. Paths are
 * built from the cache root plus tenant, order, line and round; the index is written into the
 * directory and later found again from those same parts, so writer and reader must agree on the
 * naming. Index functions report failure as false plus a message, deletion through an error code,
 * and the tests pin the exact message or its start. Cases that touch files run in a temporary
 * directory or on a small mounted disk, where links, FIFOs and a lack of space are real.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "json.h"
#include "photo_cache.h"
#include "scratch_mount.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Surrounding blanks are trimmed first, then separators and reserved characters each become one
// underscore. A part that ends up empty, "." or ".." gets the fallback name, while "..." is an
// ordinary name and stays.
TEST(PhotoCacheLayout, SanitizesPathParts) {
  const struct {
    // std::string rather than const char*, so that the NUL inside the last input is kept and
    // reaches the function.
    std::string in, out;
  } cases[] = {
      {"  \t", "默认商品"},
      {" a/b:c?.jpg ", "a_b_c_.jpg"},
      {"\"*<>|\\x", "______x"},
      {"..", "默认商品"},
      {".", "默认商品"},
      {"...", "..."},
      {"春季 新品\x01", "春季 新品\x01"},
      {"..\0x"s, ".._x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizePathPart(c.in), c.out) << c.in;
}

TEST(PhotoCacheLayout, OrderDirectoriesStayBelowTheRoot) {
  EXPECT_EQ(cacheOrderDir("/cache", "1", "O1", "L1", 1), fs::path("/cache/1/O1_L1_1"));
  EXPECT_EQ(cacheOrderDir("/cache", "1", "A01", "L7", 2), fs::path("/cache/1/A01_L7_2"));
  EXPECT_EQ(cacheOrderDir("/cache", "1", "", "L1", 1), fs::path("/cache/1/默认商品_L1_1"));
  // "../.." becomes ".._..", ".." becomes the fallback name and "/etc" becomes "_etc". The double
  // underscore is the separator followed by the replaced slash.
  EXPECT_EQ(cacheOrderDir("/cache", "../..", "..", "/etc", 1), fs::path("/cache/.._../默认商品__etc_1"));
  // The system cuts a path at NUL: "..\0" must not end up naming "..".
  EXPECT_EQ(cacheOrderDir("/cache", "..\0"s, "O", "L", 1).c_str(), std::string("/cache/.._/O_L_1"));
  EXPECT_EQ(cacheIndexPath("/cache/1/O_L_1"), fs::path("/cache/1/O_L_1/cache-index.json"));
}

TEST(PhotoCacheLayout, ShootRoundIsTheIntegerPartFromTwoUp) {
  const struct {
    const char* json;
    int round;
  } cases[] = {{"3", 3}, {"2.7", 2}, {"1.9", 1}, {"0", 1}, {"-4", 1}, {"\"3\"", 1}, {"null", 1}, {"1e12", 2147483647}};
  // Fractions are truncated, so 2.7 gives 2 and 1.9 gives 1. Values below 1 and anything that is
  // not a number give 1, and 1e12 is capped at the largest int.
  for (const auto& c : cases) EXPECT_EQ(shootRoundFromJson(Json::parse(c.json, nullptr)), c.round) << c.json;
}

// Leaves source unset, so the written "photo-server" comes from the default. The file size needs
// more than 32 bits, and the local paths name files that are not created.
PhotoCacheIndex sampleIndex(const fs::path& dir) {
  PhotoCacheIndex index;
  index.tenantId = "1";
  index.orderId = "O1";
  index.orderLineId = "L1";
  index.shootRound = 2;
  index.serverVersion = "v9";
  index.cachedAt = "1718000000123";
  index.photos.push_back({"p1", "a.jpg", "raw/1", "preview/1", "thumb/1", (dir / "preview/a.jpg").string(),
                          (dir / "thumb/a.jpg").string(), 123456789012, "md5-1", "2024-06-01"});
  return index;
}

TEST(PhotoCacheIndexFile, RoundTripsThroughTheFileInItsExactForm) {
  test::TempDir root;
  const fs::path orderDir = cacheOrderDir(root.path(), "1", "O1", "L1", 2);
  const PhotoCacheIndex index = sampleIndex(orderDir);
  std::string error;
  ASSERT_TRUE(writeCacheIndex(orderDir, index, &error)) << error;
  const std::string text = test::readFile(cacheIndexPath(orderDir));
  // rfind with position 0 can match only at the start, so this is a starts-with test that pins key
  // order and indentation.
  EXPECT_EQ(text.rfind("{\n  \"tenantId\": \"1\",\n  \"orderId\": \"O1\",\n  \"orderLineId\": \"L1\",\n"
                       "  \"shootRound\": 2,\n  \"source\": \"photo-server\",\n  \"serverVersion\": \"v9\",\n"
                       "  \"cachedAt\": \"1718000000123\",\n  \"photos\": [\n    {\n      \"photoId\": \"p1\",",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\"fileSize\": 123456789012,\n      \"md5\": \"md5-1\""), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  PhotoCacheIndex read;
  ASSERT_TRUE(readCacheIndex(root.path(), "1", "O1", "L1", 2, &read, &error)) << error;
  // Comparing the serialised forms covers every field that is written without listing them one by
  // one.
  EXPECT_EQ(read.toJson(), text);
  // Nothing but the index is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(orderDir), fs::directory_iterator()), 1);
}

TEST(PhotoCacheIndexFile, ReadsTolerantlyAndFailsOnlyOnBadText) {
  PhotoCacheIndex index;
  ASSERT_TRUE(PhotoCacheIndex::fromJson(R"({"orderId":"O","photos":[{"fileSize":"12","md5":"m"},3],"x":1})",
                                        &index, nullptr));
  // Absent fields take their defaults. A size given as a string reads as 0, and the bare 3 in the
  // list still yields a photo with empty fields, so positions in the list are kept.
  EXPECT_EQ(index.shootRound, 1);
  EXPECT_EQ(index.source, "photo-server");
  ASSERT_EQ(index.photos.size(), 2u);
  EXPECT_EQ(index.photos[0].fileSize, 0);
  EXPECT_EQ(index.photos[0].md5, "m");
  EXPECT_EQ(index.photos[1].photoId, "");

  // A local path holding NUL names no file; cut at the NUL it would name one.
  ASSERT_TRUE(PhotoCacheIndex::fromJson(
      R"({"photos":[{"localPreviewPath":"/c/p.jpg\u0000x","localThumbPath":"/c/t.jpg","md5":"m\u0000"}]})", &index,
      nullptr));
  // The index is reused from the parse above, which left two photos in it. Finding the new thumb
  // path at position 0 shows that a parse replaces the list instead of appending to it.
  EXPECT_EQ(index.photos[0].localPreviewPath, "");
  EXPECT_EQ(index.photos[0].localThumbPath, "/c/t.jpg");
  // Only the local paths are emptied because of a NUL; other texts keep it.
  EXPECT_EQ(index.photos[0].md5, "m\0"s);

  std::string endOfInput;
  // Fetches the parser's own message for empty input, so that the expected error below follows its
  // wording.
  Json::parse("", &endOfInput);
  const struct {
    std::string text, error;
  } failures[] = {
      {"[]", "缓存索引格式不对：根节点不是对象"},
      {"", "解析缓存索引失败：" + endOfInput},
      {R"({"orderId":"O","pho)", "解析缓存索引失败："},
  };
  for (const auto& f : failures) {
    PhotoCacheIndex untouched;
    // A failed parse must leave the caller's index as it was, hence the marker value. Both output
    // pointers may also be null.
    untouched.orderId = "kept";
    std::string error;
    EXPECT_FALSE(PhotoCacheIndex::fromJson(f.text, &untouched, &error)) << f.text;
    EXPECT_EQ(error.rfind(f.error, 0), 0u) << error;
    EXPECT_EQ(untouched.orderId, "kept");
    EXPECT_FALSE(PhotoCacheIndex::fromJson(f.text, nullptr, nullptr));
  }
}

TEST(PhotoCacheIndexFile, MissingOrBrokenIndexReadsAsNotCached) {
  test::TempDir root;
  std::string error;
  EXPECT_FALSE(readCacheIndex(root.path(), "1", "O1", "L1", 1, nullptr, &error));
  EXPECT_EQ(error, "本机缓存不存在或不完整，请先缓存照片。");
  root.writeFile("1/O1_L1_1/cache-index.json", "{\"orderId\":");
  EXPECT_FALSE(readCacheIndex(root.path(), "1", "O1", "L1", 1, nullptr, &error));
  EXPECT_EQ(error.rfind("解析缓存索引失败：", 0), 0u);

  // Neither is a file: no exception, no wait for a writer.
  root.makeDir("1/O2_L1_1/cache-index.json");
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so a reader
  // that did not look at the file type first would hang here.
  ASSERT_EQ(mkfifo(cacheIndexPath(root.makeDir("1/O3_L1_1")).c_str(), 0600), 0);
  for (const char* order : {"O2", "O3"}) {
    EXPECT_FALSE(readCacheIndex(root.path(), "1", order, "L1", 1, nullptr, &error)) << order;
    EXPECT_EQ(error, "本机缓存不存在或不完整，请先缓存照片。") << order;
  }
}

TEST(PhotoCacheRemoval, RemovesOnlyBelowTheRootAndNothingThereIsNoError) {
  test::TempDir dir;
  const fs::path root = dir.makeDir("cache");
  const fs::path kept = dir.writeFile("elsewhere/O_L_1/kept", "k");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "evil");
  // makeDir has to create the tenant directory before the link can be placed in it. Here the last
  // component is the link; in the case above it is the tenant in the middle of the path.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.makeDir("cache/1") / "O_L_1");
  const fs::path cached = dir.writeFile("cache/2/O_L_1/preview/a.jpg").parent_path().parent_path();
  const struct {
    const char* what;
    fs::path orderDir;
    // Counts removed entries: the cached line is O_L_1, preview and a.jpg, so 3. A link counts as
    // 1 and what it points to stays.
    std::uintmax_t removed;
    // {} is the errc value 0, meaning no error. A path that cannot exist, such as one with a 300
    // character name, counts as already gone.
    std::errc error;
  } cases[] = {
      {"tenant linked outside", root / "evil" / "O_L_1", 0, std::errc::operation_not_permitted},
      {"order directory that is a link", root / "1" / "O_L_1", 1, {}},
      {"cached line", cached, 3, {}},
      {"nothing there", root / "3" / "O_L_1", 0, {}},
      {"name too long", root / "1" / std::string(300, 'x'), 0, {}},
  };
  for (const auto& c : cases) {
    std::error_code error;
    EXPECT_EQ(removeOrderDir(root, c.orderDir, error), c.removed) << c.what;
    EXPECT_EQ(error, c.error) << c.what << ": " << error.message();
  }
  EXPECT_EQ(test::readFile(kept), "k");
  // symlink_status looks at the link itself; a plain exists would follow it and judge the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "1" / "O_L_1")));
  EXPECT_FALSE(fs::exists(cached));
}

// Whichever thread comes second finds entries vanishing while it walks the tree, and that must not
// surface as an error. Each round builds 40 subdirectories of three entries each to give the two
// walks time to overlap.
TEST(PhotoCacheRemoval, TwoDeletionsOfOneDirectoryBothSucceed) {
  test::TempDir dir;
  const fs::path root = dir.makeDir("cache");
  const fs::path orderDir = root / "1" / "O_L_1";
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 40; ++i) dir.writeFile(orderDir / std::to_string(i) / "a" / "b.jpg", "x");
    std::error_code errors[2];
    // Each thread writes its own error slot, and the slots are read only after the join, so the
    // test itself has no data race.
    std::thread other([&] { removeOrderDir(root, orderDir, errors[1]); });
    removeOrderDir(root, orderDir, errors[0]);
    other.join();
    for (const std::error_code& error : errors) ASSERT_FALSE(error) << "round " << round << ": " << error.message();
    ASSERT_FALSE(fs::exists(orderDir));
  }
}

TEST(PhotoCacheIndexFile, WriteFailuresKeepTheOldIndex) {
  test::TempDir root;
  const fs::path blocker = root.writeFile("blocker", "x");
  std::string error;
  // The parent path runs through a regular file, so creating the directories fails before any
  // index is opened.
  EXPECT_FALSE(writeCacheIndex(blocker / "1" / "O_L_1", PhotoCacheIndex(), &error));
  EXPECT_EQ(error, "创建缓存目录失败：Not a directory");

  // A full disk halfway through the write must not truncate the index.
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 64 * 1024, false);
  const fs::path orderDir = disk->path() / "1" / "O1_L1_2";
  PhotoCacheIndex index = sampleIndex(orderDir);
  ASSERT_TRUE(writeCacheIndex(orderDir, index, &error)) << error;
  const std::string before = test::readFile(cacheIndexPath(orderDir));
  test::fillFileSystem(disk->path());
  // 201 photos need far more room than the stored index with its single photo, and the disk has
  // already been filled.
  for (int i = 0; i < 200; ++i) index.photos.push_back(index.photos.front());
  EXPECT_FALSE(writeCacheIndex(orderDir, index, &error));
  EXPECT_EQ(error, "写入缓存索引失败：" + cacheIndexPath(orderDir).string());
  EXPECT_EQ(test::readFile(cacheIndexPath(orderDir)), before);
  // One entry means that the failed attempt left no partial file beside the index.
  EXPECT_EQ(std::distance(fs::directory_iterator(orderDir), fs::directory_iterator()), 1);
}

TEST(PhotoCacheIndexFile, FilesExistNeedsBothRegularFiles) {
  test::TempDir dir;
  PhotoCacheIndexPhoto photo;
  EXPECT_FALSE(photo.filesExist());
  photo.localPreviewPath = dir.writeFile("preview/a.jpg", "p").string();
  // A directory under the right name does not count as a cached thumb. It is then swapped for a
  // file of the same name, which alone turns the answer to true.
  photo.localThumbPath = dir.makeDir("thumb/a.jpg").string();
  EXPECT_FALSE(photo.filesExist());
  fs::remove(photo.localThumbPath);
  dir.writeFile("thumb/a.jpg", "t");
  EXPECT_TRUE(photo.filesExist());
}

}  // namespace
}  // namespace lum
