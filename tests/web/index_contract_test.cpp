// The page reads the order line's cache-index.json as the host writes it:
// an index written by writeCacheIndex goes through the page's own mapper
// (photosFromIndex) in Node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json.h"
#include "photo_cache.h"
#include "program_run.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

TEST(IndexContract, ThePageMapsAnIndexTheHostWrote) {
  test::TempDir dir;
  const fs::path orderDir = dir.makeDir("7/O1_L1_1");
  PhotoCacheIndex index;
  index.orderId = "O1";
  index.orderLineId = "L1";
  for (const std::string id : {"p1", "p2"}) {
    PhotoCacheIndexPhoto photo;
    photo.photoId = id;
    photo.fileName = "IMG " + id + ".jpg";
    photo.localPreviewPath = (orderDir / "preview" / (id + ".jpg")).string();
    photo.localThumbPath = (orderDir / "thumb" / (id + ".jpg")).string();
    index.photos.push_back(photo);
  }
  ASSERT_TRUE(writeCacheIndex(orderDir, index, nullptr));

  const std::string script =
      "const { readFileSync } = await import('node:fs');"
      "const { photosFromIndex } = await import(process.argv[1]);"
      "const photos = photosFromIndex(JSON.parse(readFileSync(process.argv[2], 'utf8')));"
      "process.stdout.write(JSON.stringify(photos));";
  const test::ProgramOutcome mapped =
      test::runProgram(LUM_NODE, {"--input-type=module", "-e", script, "file://" LUM_WEB_DIR "/js/cached-photos.js",
                                  cacheIndexPath(orderDir).string()});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  const Json photos = Json::parse(mapped.out, nullptr);
  ASSERT_EQ(photos.size(), 2u) << mapped.out;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(photos.at(i)["photoId"].asString(), index.photos[i].photoId);
    EXPECT_EQ(photos.at(i)["fileName"].asString(), index.photos[i].fileName);
    EXPECT_EQ(photos.at(i)["previewPath"].asString(), index.photos[i].localPreviewPath);
    EXPECT_NE(photos.at(i)["thumbUrl"].asString().find("thumb"), std::string::npos);
  }
}

}  // namespace
}  // namespace lum
