// The page reads the order line's cache-index.json and signals.json as the
// host writes them: files written by writeCacheIndex and writeSignalsFile go
// through the page's own readers (photosFromIndex, parseSignals) in Node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "json.h"
#include "photo_cache.h"
#include "program_run.h"
#include "signals_file.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// What the page makes of a file the host wrote: `expression`, over the
// page's module `module` (web/js) as `page` and the file's text as `text`,
// run in Node and answered as JSON.
Json pageReads(const std::string& module, const std::string& expression, const fs::path& file) {
  const std::string script =
      "const { readFileSync } = await import('node:fs');"
      "const page = await import(process.argv[1]);"
      "const text = readFileSync(process.argv[2], 'utf8');"
      "process.stdout.write(JSON.stringify(" + expression + "));";
  const test::ProgramOutcome outcome = test::runProgram(
      LUM_NODE, {"--input-type=module", "-e", script, "file://" LUM_WEB_DIR "/js/" + module, file.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return Json::parse(outcome.out, nullptr);
}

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

  const Json photos = pageReads("cached-photos.js", "page.photosFromIndex(JSON.parse(text))", cacheIndexPath(orderDir));
  ASSERT_EQ(photos.size(), 2u) << photos.dump();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(photos.at(i)["photoId"].asString(), index.photos[i].photoId);
    EXPECT_EQ(photos.at(i)["fileName"].asString(), index.photos[i].fileName);
    EXPECT_EQ(photos.at(i)["previewPath"].asString(), index.photos[i].localPreviewPath);
    EXPECT_NE(photos.at(i)["thumbUrl"].asString().find("thumb"), std::string::npos);
  }
}

// Three frames of one moment, two seconds apart: the second soft, the third
// clipped.
TEST(IndexContract, ThePageReadsSignalsTheHostWrote) {
  test::TempDir dir;
  const fs::path orderDir = dir.makeDir("7/O1_L1_1");
  std::vector<SignalsEntry> entries;
  for (const auto& [id, steepness, highlights, time] :
       {std::tuple{"p1", 0.99, 0.0, "2026-05-01T10:00:00"}, std::tuple{"p2", 0.80, 0.0, "2026-05-01T10:00:02"},
        std::tuple{"p3", 0.98, 0.05, "2026-05-01T10:00:04"}}) {
    SignalsEntry entry{id, {}};
    entry.signals.edgeSteepness = steepness;
    entry.signals.sharpnessBest = 100;
    entry.signals.highlights = highlights;
    entry.signals.meanLuma = 0.4;
    entry.signals.dhash = 0x0000343434340000;
    entry.signals.captureTime = time;
    entries.push_back(entry);
  }
  ASSERT_TRUE(writeSignalsFile(orderDir, entries, nullptr));

  const Json parsed = pageReads(
      "photo-signals.js",
      "(({ byId, groupOf }) => ({ photos: Object.fromEntries(byId), groups: [...new Set(groupOf.values())] }))"
      "(page.parseSignals(text))",
      signalsFilePath(orderDir));
  const Json& photos = parsed["photos"];
  ASSERT_EQ(photos.size(), 3u) << parsed.dump();
  for (const SignalsEntry& entry : entries) {
    const Json& photo = photos[entry.photoId];
    EXPECT_DOUBLE_EQ(photo["sharpness"].asDouble(), entry.signals.edgeSteepness) << entry.photoId;
    EXPECT_EQ(photo["soft"].asBool(), looksSoft(entry.signals)) << entry.photoId;
    EXPECT_EQ(photo["exposure"].asString(), exposureProblem(entry.signals)) << entry.photoId;
    EXPECT_EQ(photo["captureTime"].asString(), entry.signals.captureTime) << entry.photoId;
  }
  EXPECT_TRUE(photos["p2"]["soft"].asBool());
  EXPECT_EQ(photos["p3"]["exposure"].asString(), "over");
  ASSERT_EQ(parsed["groups"].size(), 1u) << parsed.dump();
  EXPECT_EQ(parsed["groups"].at(0)["kind"].asString(), "burst");
  EXPECT_EQ(parsed["groups"].at(0)["photoIds"].size(), 3u) << parsed.dump();
}

}  // namespace
}  // namespace lum
