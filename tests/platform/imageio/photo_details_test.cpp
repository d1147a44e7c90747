// read_photo_details: what a photo file's header says of its taking, read
// only inside the granted folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "command_dispatcher.h"
#include "dng_writer.h"
#include "imageio.h"
#include "imageio/image_fixtures.h"
#include "json.h"
#include "numbered_jpeg.h"
#include "session_roots.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// The exposure time and the aperture are fractions: {1, 250} is answered as "1/250 s" and {28, 10}
// as "f/2.8".
const samples::ShotExif kShot = {"Canon", "Canon EOS R5", "RF24-70mm F2.8 L IS USM", "2026:12:18 09:14:00",
                                 {1, 250}, {28, 10}, 400};
// The JSON members that kShot must produce, without braces, so that each case can add its own
// width and height. Answers are compared as whole strings, so the order of the members counts too.
constexpr char kShotDetails[] =
    R"("captureTime":"2026-12-18T09:14:00","camera":"Canon EOS R5","lens":"RF24-70mm F2.8 L IS USM",)"
    R"("shutter":"1/250 s","aperture":"f/2.8","iso":400)";

// Sends read_photo_details through a real dispatcher. Only dir_ is granted; outside_ stays out of
// roots_ so that tests have a place that must be refused. roots_ is declared before dispatcher_
// and therefore outlives it.
class PhotoDetailsTest : public ::testing::Test {
 protected:
  PhotoDetailsTest() {
    if (!StartVips()) throw std::runtime_error("libvips did not start");
    roots_.Add(dir_.path().string());
    RegisterImageIO(dispatcher_, roots_);
  }

  // The answer, or the error's message.
  std::string call(const fs::path& file) const {
    Json params = Json::object();
    params.set("path", Json(file.string()));
    const Json answer = Json::parse(dispatcher_.Dispatch("read_photo_details", params.dump()), nullptr);
    const Json& error = answer["error"];
    return error.isNull() ? answer.dump() : error["message"].asString();
  }

  test::TempDir dir_;
  test::TempDir outside_;
  SessionRoots roots_;
  CommandDispatcher dispatcher_;
};

TEST_F(PhotoDetailsTest, HeadersOfJpegsAndRawFiles) {
  const VipsImagePtr upright = test::twoTonePicture(300, 200);
  // The pixels are stored as 200x300 with tag 6, so an answer that ignored the tag would have
  // width and height swapped.
  test::saveImage(test::storedFor(upright.get(), 6).get(), dir_.path() / "turned.jpg", 6);
  samples::DngFixture raw;
  raw.rawWidth = 96;
  raw.rawHeight = 64;
  raw.shot = kShot;
  samples::writeDng(dir_.path() / "shot.dng", raw);
  const struct {
    const char* name;
    std::string content;
    std::string answer;
  } cases[] = {
      {"full.jpg", samples::numberedJpeg(1, 300, 200, 0, kShot),
       std::string("{") + kShotDetails + R"(,"width":300,"height":200})"},
      {"plain.jpg", samples::numberedJpeg(2, 300, 200), R"({"width":300,"height":200})"},
      // Stored portrait with the tag that turns it: the size as shown.
      {"turned.jpg", "", R"({"width":300,"height":200})"},
      {"shot.dng", "", std::string("{") + kShotDetails + R"(,"width":96,"height":64})"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_.path() / c.name;
    // Empty content marks a file that was already written above; writing it here would overwrite
    // the picture.
    if (!c.content.empty()) dir_.writeFile(c.name, c.content);
    EXPECT_EQ(call(file), c.answer) << c.name;
  }
}

TEST_F(PhotoDetailsTest, OnlyPhotosInsideTheGrantedFoldersAreRead) {
  // A whole photo with full shot data, so its place outside the granted folder is the only reason
  // left to refuse it.
  const fs::path away = outside_.writeFile("away.jpg", samples::numberedJpeg(3, 64, 48, 0, kShot));
  const fs::path link = dir_.path() / "link.jpg";
  // The link itself lies in the granted folder and only its target is outside, so a check of the
  // path's text alone would let it through.
  fs::create_symlink(away, link);
  const fs::path pipe = dir_.path() / "pipe.jpg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    fs::path file;
    std::string message;
  } cases[] = {
      {away, "拒绝读取白名单外的文件："},
      {link, "拒绝读取白名单外的文件："},
      {dir_.path() / "missing.jpg", "照片文件不存在："},
      // A pipe would hold the lane until someone writes to it.
      {pipe, "无法读取照片文件："},
      {dir_.path(), "无法读取照片文件："},
      {dir_.writeFile("notes.jpg", "not a photo"), "无法识别的照片文件："},
  };
  // The message ends with the path as it was asked for: the link's case names the link, not its
  // target.
  for (const auto& c : cases) EXPECT_EQ(call(c.file), c.message + c.file.string()) << c.file;
}

}  // namespace
}  // namespace lum::mac
