/*
 * Checks how the state of an album's local cache is judged. The inputs are the server's manifest,
 * the local index and the preview and thumbnail files on disk, and the answer holds a status,
 * counts, a version and a message. With the server reachable the manifest is the measure; without
 * it the index is judged alone. The fixture writes real files because a photo counts as cached
 * only while its files exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "photo_cache.h"
#include "photo_cache_status.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

TEST(PhotoCacheStatus, CacheableByUploadFlags) {
  // With all flags at -1 a photo is cacheable, so old or sparse data is not shut out. A complete
  // flag of 0 is outweighed only when all three parts are marked 1; with one of them at -1 or 0
  // the photo is refused.
  const struct {
    int complete, raw, preview, thumb;
    bool cacheable;
  } cases[] = {
      {-1, -1, -1, -1, true}, {1, -1, -1, -1, true}, {0, 1, 1, 1, true},
      {0, 1, 1, -1, false},   {-1, 1, 1, 0, false},  {0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    CacheManifestPhoto photo;
    photo.complete = c.complete;
    photo.rawUploaded = c.raw;
    photo.previewUploaded = c.preview;
    photo.thumbUploaded = c.thumb;
    EXPECT_EQ(isCacheableManifestPhoto(photo), c.cacheable)
        << c.complete << " " << c.raw << " " << c.preview << " " << c.thumb;
  }
  // A number outside the enum still gets a valid text.
  EXPECT_STREQ(cacheStatusText(static_cast<CacheStatus>(7)), "none");
  EXPECT_STREQ(cacheStatusText(CacheStatus::PartialSuccess), "partial_success");
}

// A manifest of three photos, the second not uploaded, and an index holding
// the other two with both files present.
class ResolveCacheStatusTest : public ::testing::Test {
 protected:
  ResolveCacheStatusTest() {
    for (const char* id : {"p1", "p2", "p3"}) {
      CacheManifestPhoto photo;
      photo.photoId = id;
      photo.fileSize = 100;
      photo.md5 = std::string("md5-") + id;
      photo.updatedAt = "2024-06-01";
      manifest_.push_back(photo);
    }
    // The second photo drops out of the totals, so two of the three are expected to be cached.
    manifest_[1].complete = 0;
    index_.serverVersion = "v1";
    index_.cachedAt = "1718000000123";
    // The index has two entries, so position 1 is the third photo, p3, not p2.
    for (const CacheManifestPhoto& photo : {manifest_[0], manifest_[2]}) {
      // Size, md5 and update time are copied from the manifest, so the untouched index agrees with
      // it fully.
      index_.photos.push_back({photo.photoId, "", "", "", "",
                               dir_.writeFile("preview/" + photo.photoId, "p").string(),
                               dir_.writeFile("thumb/" + photo.photoId, "t").string(), photo.fileSize, photo.md5,
                               photo.updatedAt});
    }
  }

  test::TempDir dir_;
  std::vector<CacheManifestPhoto> manifest_;
  PhotoCacheIndex index_;
};

TEST_F(ResolveCacheStatusTest, JudgesTheIndexAgainstTheManifestOrAlone) {
  // Changes a copy, so the cases start from the same intact index and do not affect one another.
  const auto withIndex = [this](auto change) {
    PhotoCacheIndex index = index_;
    change(index);
    return index;
  };
  const PhotoCacheIndex complete = index_;
  const PhotoCacheIndex otherVersion = withIndex([](PhotoCacheIndex& i) { i.serverVersion = "v0"; });
  const PhotoCacheIndex changedMd5 = withIndex([](PhotoCacheIndex& i) { i.photos[1].md5 = "old"; });
  const PhotoCacheIndex oneMissing = withIndex([](PhotoCacheIndex& i) { i.photos.pop_back(); });
  // Only the thumbnails are gone; the previews still exist, yet no photo counts as cached, so both
  // files are needed.
  const PhotoCacheIndex noFiles = withIndex([](PhotoCacheIndex& i) {
    for (auto& photo : i.photos) photo.localThumbPath = "/nonexistent";
  });
  // An index that exists but holds no photos is a different case from having no index.
  const PhotoCacheIndex empty = withIndex([](PhotoCacheIndex& i) { i.photos.clear(); });
  // The copies above name the same files on disk, so this one may be deleted only after the table
  // has run.
  fs::path thumbToDelete = index_.photos[1].localThumbPath;

  const std::optional<std::string> none;
  // Online, the total comes from the manifest and the version from the server, even beside an
  // index of v0. Offline, both come from the index, so the empty one totals 0 although the
  // manifest is not empty. The same missing thumbnails mean None online but PartialSuccess
  // offline, and an empty index is not a Success with 0 of 0. A stale photo still counts as cached
  // while its files are there.
  const struct {
    const char* name;
    bool reachable;
    const PhotoCacheIndex* index;
    CacheStatus status;
    int total, cached;
    std::optional<std::string> version, cachedAt;
    std::string message;
  } cases[] = {
      {"complete", true, &complete, CacheStatus::Success, 2, 2, "v1", "1718000000123", "success"},
      {"other version", true, &otherVersion, CacheStatus::Stale, 2, 2, "v1", "1718000000123", "stale"},
      {"changed md5", true, &changedMd5, CacheStatus::Stale, 2, 2, "v1", "1718000000123", "stale"},
      {"photo count", true, &oneMissing, CacheStatus::Stale, 2, 1, "v1", "1718000000123", "stale"},
      {"no files", true, &noFiles, CacheStatus::None, 2, 0, "v1", "1718000000123", "none"},
      {"no index", true, nullptr, CacheStatus::None, 2, 0, "v1", none, "未缓存"},
      {"offline complete", false, &complete, CacheStatus::Success, 2, 2, "v1", "1718000000123",
       "照片服务端不可达，已返回本机缓存状态"},
      {"offline no files", false, &noFiles, CacheStatus::PartialSuccess, 2, 0, "v1", "1718000000123",
       "照片服务端不可达，已返回本机缓存状态"},
      {"offline empty", false, &empty, CacheStatus::PartialSuccess, 0, 0, "v1", "1718000000123",
       "照片服务端不可达，已返回本机缓存状态"},
      {"offline no index", false, nullptr, CacheStatus::None, 0, 0, none, none, "照片服务端不可达，本机未缓存"},
  };
  for (const auto& c : cases) {
    // Offline calls get the full manifest and the version "unused"; neither may show in the
    // result.
    const CacheStatusResult result = resolveCacheStatus(c.reachable, c.index, manifest_, c.reachable ? "v1" : "unused");
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.totalCount, c.total) << c.name;
    EXPECT_EQ(result.cachedCount, c.cached) << c.name;
    EXPECT_EQ(result.serverVersion, c.version) << c.name;
    EXPECT_EQ(result.cachedAt, c.cachedAt) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }

  // A file deleted here is no update on the server.
  fs::remove(thumbToDelete);
  // Version and md5 still match, so the lost thumbnail of p3 makes the cache incomplete, not
  // stale, and only p1 is left as cached.
  const CacheStatusResult result = resolveCacheStatus(true, &index_, manifest_, "v1");
  EXPECT_EQ(result.status, CacheStatus::PartialSuccess);
  EXPECT_EQ(result.cachedCount, 1);
  // An empty version is present, not absent.
  EXPECT_EQ(resolveCacheStatus(true, nullptr, {}, "").serverVersion, std::optional<std::string>(""));
}

}  // namespace
}  // namespace lum
