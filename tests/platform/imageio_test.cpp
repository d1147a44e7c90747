/*
 * Sends read_raw_preview_data_url through a real dispatcher and checks the JPEG that comes back,
 * or the exact error text. Each test writes its files into a temporary folder that the fixture has
 * granted, asks for a preview, decodes the data URL and looks at its size and at which side is
 * bright. The two-tone pictures make a wrong turn visible as swapped or mixed brightness. Raw
 * files come from the DNG writer, with or without an embedded preview, so both ways of getting a
 * picture out of a raw are taken.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "byte_units.h"
#include "command_dispatcher.h"
#include "dng_writer.h"
#include "imageio.h"
#include "imageio/image_fixtures.h"
#include "json.h"
#include "session_roots.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using test::Side;

// Starts the errors about a particular file. The error for an empty path or one that is not a
// string comes without it.
constexpr char kUnavailable[] = "RAW_PREVIEW_UNAVAILABLE: ";

// Each test gets a fresh folder, roots and dispatcher. The constructor starts libvips first, since
// the tests build their pictures with it, and grants dir_ before any call is made.
class ImageIOTest : public ::testing::Test {
 protected:
  ImageIOTest() {
    if (!StartVips()) throw std::runtime_error("libvips did not start");
    roots_.Add(dir_.path().string());
    RegisterImageIO(dispatcher_, roots_);
  }

  // The answer of one call: the data URL, or the error message.
  Json call(const Json& params) const {
    // Paths in any bytes reach the handler, as through the C interface.
    return Json::parse(dispatcher_.Dispatch("read_raw_preview_data_url", params.dump(0, InvalidUtf8::Keep)), nullptr);
  }
  // A null maxEdge leaves the parameter out altogether, which is how the tests ask for the default
  // edge.
  Json call(const fs::path& file, Json maxEdge = Json()) const {
    Json params = Json::object();
    params.set("path", Json(file.string()));
    if (!maxEdge.isNull()) params.set("maxEdge", std::move(maxEdge));
    return call(params);
  }
  // An error answer is reported with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The result may therefore be null, and callers check it before reading pixels.
  VipsImagePtr preview(const fs::path& file, Json maxEdge = Json()) const {
    const Json answer = call(file, std::move(maxEdge));
    EXPECT_TRUE(answer.isString()) << file << ": " << answer.dump();
    return test::decodeJpegDataUrl(answer.asString());
  }
  static std::string errorOf(const Json& answer) { return answer.path("error.message").asString(); }
  // Builds the whole expected message: the prefix, the reason, then the path in single quotes
  // after a space.
  static std::string unavailable(const std::string& reason, const fs::path& file) {
    return kUnavailable + reason + " '" + file.string() + "'";
  }

  // Portrait-stored pixels with the tag that turns them back to landscape.
  fs::path rotatedPhoto(const std::string& name, int orientation) const {
    const VipsImagePtr upright = test::twoTonePicture(300, 200);
    const VipsImagePtr stored = test::storedFor(upright.get(), orientation);
    const fs::path file = dir_.path() / name;
    // The same orientation chose the turn of the pixels and is now written as the tag. If the two
    // differed, no correct reader could bring the picture back upright.
    test::saveImage(stored.get(), file, orientation);
    return file;
  }

  fs::path dng(const std::string& name, samples::DngFixture fixture) const {
    const fs::path file = dir_.path() / name;
    samples::writeDng(file, fixture);
    return file;
  }

  // Checks size and direction together. Upright, the top quarter is near 255 and the bottom near
  // 0; upside down they swap, and a quarter turn puts both near 127, so the limits of 200 and 50
  // catch each case while leaving room for JPEG loss. The first ASSERT returns early on null,
  // before the image is used.
  static void expectUprightLandscape(VipsImage* image, int width, int height, const std::string& what) {
    ASSERT_NE(image, nullptr) << what;
    EXPECT_EQ(vips_image_get_width(image), width) << what;
    EXPECT_EQ(vips_image_get_height(image), height) << what;
    EXPECT_GT(test::meanAlong(image, Side::Top), 200) << what;
    EXPECT_LT(test::meanAlong(image, Side::Bottom), 50) << what;
  }

  test::TempDir dir_;
  SessionRoots roots_;
  CommandDispatcher dispatcher_;
};

TEST_F(ImageIOTest, LargeJpegShrinksToTheDefaultEdge) {
  const fs::path file = dir_.path() / "big.jpg";
  test::saveImage(test::twoTonePicture(4000, 3000).get(), file);
  // The long side sets the scale: 512 / 4000 is 0.128, and 3000 * 0.128 gives 384.
  expectUprightLandscape(preview(file).get(), 512, 384, "4000x3000");
}

TEST_F(ImageIOTest, OrientationTagsComeBackUpright) {
  for (const char* name : {"r6.jpg", "r8.jpg", "r3.jpg", "r6.tif", "r1.png"}) {
    // The digit in the name is the orientation: "r6.tif" gives '6' - '0', which is 6.
    const int orientation = name[1] - '0';
    const fs::path file = rotatedPhoto(name, orientation);
    expectUprightLandscape(preview(file).get(), 300, 200, name);
  }
}

TEST_F(ImageIOTest, EdgeLimitIsTruncatedAndClamped) {
  const fs::path file = dir_.path() / "wide.png";
  // Wider than the largest edge allowed, so that the clamp to 4096 shows; a narrower picture would
  // come back at its own width.
  test::saveImage(test::twoTonePicture(5000, 100).get(), file);
  const struct {
    Json maxEdge;
    int width;
  } cases[] = {
      {Json(), 512}, {Json("600"), 512}, {Json(0), 512}, {Json(-5), 512},
      {Json(5000), 4096}, {Json(300.9), 300}, {Json(1), 1},
  };
  // A missing edge, a string, zero and a negative number all fall back to 512. Fractions are cut
  // off, not rounded, so 300.9 gives 300, and 1 is still accepted as an edge.
  for (const auto& c : cases) {
    const VipsImagePtr image = preview(file, c.maxEdge);
    ASSERT_NE(image, nullptr) << c.maxEdge.dump();
    EXPECT_EQ(vips_image_get_width(image.get()), c.width) << c.maxEdge.dump();
  }
}

TEST_F(ImageIOTest, SmallImagesAreNeverScaledUp) {
  const fs::path file = dir_.path() / "small.jpg";
  test::saveImage(test::twoTonePicture(120, 80).get(), file);
  expectUprightLandscape(preview(file, Json(4096)).get(), 120, 80, "120x80");
}

TEST_F(ImageIOTest, RawPreviewIsTheEmbeddedJpegTurnedOnceByTheRawsTag) {
  const VipsImagePtr upright = test::twoTonePicture(300, 200);
  const VipsImagePtr stored = test::storedFor(upright.get(), 6);
  samples::DngFixture fixture;
  fixture.orientation = 6;
  // The stored picture is already turned, so these are 200 and 300, matching the JPEG bytes set in
  // the loop below.
  fixture.previewWidth = vips_image_get_width(stored.get());
  fixture.previewHeight = vips_image_get_height(stored.get());
  // Some cameras tag the preview too: turning by both tags would leave the
  // picture upside down.
  for (const int previewTag : {0, 6}) {
    fixture.previewJpeg = test::jpegBytes(stored.get(), previewTag);
    const std::string name = "tag" + std::to_string(previewTag) + ".dng";
    expectUprightLandscape(preview(dng(name, fixture)).get(), 300, 200, name);
  }
  // The fixture still holds the JPEG with tag 6 from the last round. The .jpg name must not keep
  // the file from being read as a raw, and an edge of 150 halves 300x200 to 150x100.
  expectUprightLandscape(preview(dng("named.jpg", fixture), Json(150)).get(), 150, 100, "DNG named .jpg");
}

TEST_F(ImageIOTest, RawWithoutUsefulPreviewIsDecodedAtHalfSize) {
  // Only IFD0's 16x12 thumbnail: smaller than a half-size decode of the raw.
  samples::DngFixture fixture;
  fixture.orientation = 6;
  const VipsImagePtr image = preview(dng("bare.dng", fixture));
  ASSERT_NE(image, nullptr);
  // Tag 6 is a quarter turn, so the preview's width comes from the raw's height, and its height
  // from the raw's width.
  EXPECT_EQ(vips_image_get_width(image.get()), fixture.rawHeight / 2);
  EXPECT_EQ(vips_image_get_height(image.get()), fixture.rawWidth / 2);
  // The raw's bright upper half, turned by the tag, is on the right.
  EXPECT_GT(test::meanAlong(image.get(), Side::Right), test::meanAlong(image.get(), Side::Left) + 50);
}

TEST_F(ImageIOTest, JpegNamedLikeARawIsReadAsJpeg) {
  const fs::path file = dir_.path() / "IMG_0001.CR2";
  // libvips picks the format from the suffix when saving, so the JPEG is written as .jpg and only
  // then renamed to .CR2.
  test::saveImage(test::twoTonePicture(300, 200).get(), dir_.path() / "tmp.jpg");
  fs::rename(dir_.path() / "tmp.jpg", file);
  expectUprightLandscape(preview(file).get(), 300, 200, "JPEG named .CR2");
}

TEST_F(ImageIOTest, FailuresNameTheirReason) {
  // A second folder that is never added to roots_, so its files count as outside.
  test::TempDir outside;
  const fs::path outsideFile = outside.writeFile("x.jpg", "x");
  const fs::path subDir = dir_.makeDir("sub");
  const fs::path missing = dir_.path() / "missing.jpg";
  const fs::path text = dir_.writeFile("notes.jpg", "not an image at all");
  // A well-formed SVG: it is refused as a format, not because it is damaged.
  const fs::path svg = dir_.writeFile("vector.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)");
  // The first bytes are those of a JPEG, so the file gets past format recognition and fails later,
  // with another reason than the text file.
  const fs::path brokenJpeg = dir_.writeFile("broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "garbage");
  const fs::path escape = dir_.path() / "escape.jpg";
  fs::create_symlink(outsideFile, escape);
  const struct {
    fs::path file;
    std::string message;
  } cases[] = {
      {outsideFile, unavailable("拒绝读取白名单外的文件", outsideFile)},
      {escape, unavailable("拒绝读取白名单外的文件", escape)},
      {dir_.path() / "sub/../../x.jpg", unavailable("拒绝读取白名单外的文件", dir_.path() / "sub/../../x.jpg")},
      {"notes.jpg", unavailable("拒绝读取白名单外的文件", "notes.jpg")},
      {missing, unavailable("无法读取文件", missing)},
      {subDir, unavailable("无法读取文件", subDir)},
      {text, unavailable("无法识别图片格式", text)},
      {svg, unavailable("无法识别图片格式", svg)},
      {brokenJpeg, unavailable("未能从 RAW 中抽出内嵌 JPEG 预览", brokenJpeg)},
  };
  // The refused paths include a link that leads outside, a path that climbs out through "..", and
  // a relative name. "notes.jpg" does exist in the granted folder, but a relative path is not
  // looked up there.
  for (const auto& c : cases) EXPECT_EQ(errorOf(call(c.file)), c.message) << c.file;

  for (const Json& path : {Json(""), Json(7)}) {
    Json params = Json::object();
    params.set("path", path);
    EXPECT_EQ(errorOf(call(params)), "路径不能为空") << path.dump();
  }
}

TEST_F(ImageIOTest, SizeGuardAcceptsExactly256MiB) {
  constexpr std::uintmax_t kLimit = 256 * kMiB;
  const fs::path atLimit = dir_.writeFile("at-limit.jpg");
  const fs::path overLimit = dir_.writeFile("over-limit.jpg");
  fs::resize_file(atLimit, kLimit);  // sparse: nothing is written
  fs::resize_file(overLimit, kLimit + 1);
  // The file holds only zeros, so it cannot become a preview. Failing on its format shows that it
  // passed the size check, while one byte more stops at the size.
  EXPECT_EQ(errorOf(call(atLimit)), unavailable("无法识别图片格式", atLimit));
  EXPECT_EQ(errorOf(call(overLimit)), unavailable("文件过大，跳过缩略图", overLimit));
}

TEST_F(ImageIOTest, PathThatIsNotUtf8FailsCleanly) {
  const fs::path file = dir_.path() / "bad\xFF.jpg";
  // Saved under a plain name and renamed afterwards, so that only the preview call has to deal
  // with the odd byte.
  test::saveImage(test::twoTonePicture(30, 20).get(), dir_.path() / "good.jpg");
  fs::rename(dir_.path() / "good.jpg", file);
  // The answer itself stays UTF-8: the byte comes back as U+FFFD.
  EXPECT_EQ(errorOf(call(file)), unavailable("路径不是合法 UTF-8", dir_.path() / "bad\uFFFD.jpg"));
}

TEST_F(ImageIOTest, PreviewsRunConcurrently) {
  const fs::path jpeg = rotatedPhoto("c.jpg", 6);
  // A default fixture has no large embedded preview, so these calls decode the raw while others
  // turn a JPEG.
  const fs::path raw = dng("c.dng", {});
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed. A preview that fails leaves its 0, which the check at the end reports.
  std::vector<int> widths(6, 0);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      const VipsImagePtr image = preview(i % 2 ? raw : jpeg);
      if (image) widths[i] = vips_image_get_width(image.get());
    });
  }
  // All threads have to finish before the widths are read. Even indexes asked for the JPEG, 300
  // wide once upright; odd ones for the raw, 48 wide at half size.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(widths[i], i % 2 ? 48 : 300) << i;
}

}  // namespace
}  // namespace lum::mac
