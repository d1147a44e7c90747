// Image sets that Debian packages ship and nobody here wrote, run through
// read_raw_preview_data_url: goexif's corrupt-EXIF and camera samples, the
// JPEG variety of Go's image package (subsampling, progressive, truncated,
// CMYK, grey) and the orientation set of disintegration/imaging. Every file
// gives an upright preview or a clear error, and none makes the preview take
// much memory. read_photo_details reads goexif's files too. A set whose
// package is missing is skipped with its name (scripts/install-deps.sh
// installs them).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_dispatcher.h"
#include "imageio.h"
#include "imageio/image_fixtures.h"
#include "imageio/thumbnail.h"
#include "json.h"
#include "session_roots.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kUnavailable[] = "RAW_PREVIEW_UNAVAILABLE: ";
constexpr int kEdge = 512;
// Far above what any of these small files needs; a file that made a parser
// believe a length field (4 GiB in max_uint32_exif.jpg) would pass it.
constexpr long kMemoryGrowthLimitKib = 512 * 1024;

const fs::path kGoexif = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif";
const fs::path kImaging = "/usr/share/gocode/src/github.com/disintegration/imaging/testdata";

// Go's src/image/testdata: golang-go links /usr/lib/go to the newest
// golang-1.x-src, which is also enough on its own.
std::optional<fs::path> goImageTestdata() {
  std::vector<fs::path> found;
  std::error_code error;
  if (fs::is_directory("/usr/lib/go/src/image/testdata", error)) found.emplace_back("/usr/lib/go/src/image/testdata");
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/share", error)) {
    const fs::path testdata = entry.path() / "src/image/testdata";
    if (entry.path().filename().string().starts_with("go-") && fs::is_directory(testdata, error)) {
      found.push_back(testdata);
    }
  }
  if (found.empty()) return std::nullopt;
  return *std::max_element(found.begin(), found.end());
}

// The regular files of `dir` (not below), sorted.
std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

long peakMemoryKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// goexif's corrupt files, its camera samples and its sample1.jpg.
std::vector<fs::path> goexifFiles() {
  std::vector<fs::path> files = filesIn(kGoexif / "corrupt");
  const std::vector<fs::path> samples = filesIn(kGoexif / "samples");
  files.insert(files.end(), samples.begin(), samples.end());
  files.push_back(kGoexif / "sample1.jpg");
  return files;
}

// The size an upright preview of `file` has, from libvips' own reading of
// its header and orientation tag; nullopt when libvips cannot read it.
std::optional<PixelSize> uprightPreviewSize(const fs::path& file) {
  VipsImage* header = vips_image_new_from_file(file.c_str(), nullptr);
  if (!header) {
    ClearVipsError();
    return std::nullopt;
  }
  const VipsImagePtr image(header);
  PixelSize size = SizeOf(image.get());
  if (vips_image_get_orientation_swap(image.get())) std::swap(size.width, size.height);
  return FitWithin(size, kEdge);
}

// Each pixel as dark (below half) or light, row by row.
std::vector<bool> darkPixels(VipsImage* image) {
  VipsImage* grey = nullptr;
  if (vips_colourspace(image, &grey, VIPS_INTERPRETATION_B_W, nullptr) != 0) return {};
  const VipsImagePtr owned(grey);
  std::size_t size = 0;
  void* bytes = vips_image_write_to_memory(grey, &size);
  std::vector<bool> dark;
  const int bands = vips_image_get_bands(grey);
  for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(bands)) {
    dark.push_back(static_cast<const unsigned char*>(bytes)[i] < 128);
  }
  g_free(bytes);
  return dark;
}

class OutsideCorporaTest : public ::testing::Test {
 protected:
  OutsideCorporaTest() {
    if (!StartVips()) throw std::runtime_error("libvips did not start");
    for (const fs::path& dir : {kGoexif, kImaging, goImageTestdata().value_or(fs::path())}) {
      if (!dir.empty()) roots_.Add(dir.string());
    }
    RegisterImageIO(dispatcher_, roots_);
  }

  Json call(const fs::path& file, const char* method = "read_raw_preview_data_url") const {
    Json params = Json::object();
    params.set("path", Json(file.string()));
    return Json::parse(dispatcher_.Dispatch(method, params.dump()), nullptr);
  }

  // The upright preview of `file`, or a failure naming a reason and the
  // file; answers the preview, null after an error.
  VipsImagePtr previewOrClearError(const fs::path& file) {
    const Json answer = call(file);
    if (!answer.isString()) {
      const std::string message = answer.path("error.message").asString();
      const std::string tail = " '" + file.string() + "'";
      EXPECT_TRUE(message.starts_with(kUnavailable) && message.ends_with(tail) &&
                  message.size() > std::string(kUnavailable).size() + tail.size())
          << file << ": " << answer.dump();
      ++errors_;
      return nullptr;
    }
    VipsImagePtr preview = test::decodeJpegDataUrl(answer.asString());
    EXPECT_NE(preview, nullptr) << file << " gave no JPEG";
    if (!preview) return nullptr;
    const PixelSize size = SizeOf(preview.get());
    if (const std::optional<PixelSize> expected = uprightPreviewSize(file)) {
      EXPECT_EQ(size.width, expected->width) << file;
      EXPECT_EQ(size.height, expected->height) << file;
    } else {
      EXPECT_LE(size.longSide(), kEdge) << file;
    }
    ++previews_;
    return preview;
  }

  void expectEveryFile(const std::vector<fs::path>& files) {
    const long before = peakMemoryKib();
    for (const fs::path& file : files) previewOrClearError(file);
    const long growthKib = peakMemoryKib() - before;
    EXPECT_LT(growthKib, kMemoryGrowthLimitKib);
    std::printf("%zu files: %d previews, %d clear errors, peak memory +%ld KiB\n", files.size(), previews_, errors_,
                growthKib);
  }

  // Every file of `tagged` shows what `upright` shows, pixel for pixel once
  // split into dark and light (a few pixels along edges may differ after
  // the preview's own JPEG encoding).
  void expectSameUprightPicture(const fs::path& upright, const std::vector<fs::path>& tagged) {
    const VipsImagePtr reference = previewOrClearError(upright);
    ASSERT_NE(reference, nullptr) << upright;
    const std::vector<bool> expected = darkPixels(reference.get());
    ASSERT_FALSE(expected.empty());
    for (const fs::path& file : tagged) {
      const VipsImagePtr preview = previewOrClearError(file);
      ASSERT_NE(preview, nullptr) << file;
      const std::vector<bool> dark = darkPixels(preview.get());
      ASSERT_EQ(dark.size(), expected.size()) << file;
      const auto differing = std::inner_product(dark.begin(), dark.end(), expected.begin(), std::size_t{0},
                                                std::plus<>(), std::not_equal_to<>());
      EXPECT_LE(differing, expected.size() / 50) << file << ": " << differing << " of " << expected.size();
    }
  }

  SessionRoots roots_;
  CommandDispatcher dispatcher_;
  int previews_ = 0;
  int errors_ = 0;
};

TEST_F(OutsideCorporaTest, GoexifCorruptAndCameraSamples) {
  if (!fs::is_directory(kGoexif)) GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev is not installed";
  expectEveryFile(goexifFiles());
  // The corrupt samples themselves: none is a picture to show.
  EXPECT_GE(errors_, 2);
}

// goexif's dated camera samples stop before their image's header is whole:
// no photo to read, and said so. The letter F under each
// orientation has one upright size, and a phone's photo names its lens.
TEST_F(OutsideCorporaTest, GoexifDetailsOrAClearError) {
  if (!fs::is_directory(kGoexif)) GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev is not installed";
  const long before = peakMemoryKib();
  int answered = 0;
  for (const fs::path& file : goexifFiles()) {
    const Json answer = call(file, "read_photo_details");
    if (answer.isObject() && answer["error"].isNull()) {
      ++answered;
    } else {
      EXPECT_EQ(answer.path("error.message").asString(), "无法识别的照片文件：" + file.string()) << file;
    }
  }
  EXPECT_LT(peakMemoryKib() - before, kMemoryGrowthLimitKib);
  EXPECT_GE(answered, 10);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const fs::path file = kGoexif / "samples" / ("f" + std::to_string(orientation) + "-exif.jpg");
    EXPECT_EQ(call(file, "read_photo_details").dump(), R"({"width":40,"height":80})") << file;
  }
  const Json phone = call(kGoexif / "samples/has-lens-info.jpg", "read_photo_details");
  EXPECT_EQ(phone["camera"].asString(), "Apple iPhone 4S");
  EXPECT_EQ(phone["lens"].asString(), "iPhone 4S back camera 4.28mm f/2.4");
  EXPECT_EQ(phone["shutter"].asString(), "1/1284 s");
}

TEST_F(OutsideCorporaTest, GoImageJpegVariety) {
  const std::optional<fs::path> testdata = goImageTestdata();
  if (!testdata) GTEST_SKIP() << "no Go source (golang-go or golang-1.x-src) is installed";
  expectEveryFile(filesIn(*testdata));
  EXPECT_GT(previews_, 0);
}

TEST_F(OutsideCorporaTest, ImagingTestdata) {
  if (!fs::is_directory(kImaging)) GTEST_SKIP() << "golang-github-disintegration-imaging-dev is not installed";
  expectEveryFile(filesIn(kImaging));
  EXPECT_EQ(errors_, 0);
}

// Both sets store one picture under each EXIF orientation (1 to 8):
// imaging's against an untagged original, goexif's letter F against its
// orientation 1.
TEST_F(OutsideCorporaTest, OrientationSetsComeBackUpright) {
  bool any = false;
  if (fs::is_directory(kImaging)) {
    any = true;
    std::vector<fs::path> tagged;
    for (int orientation = 1; orientation <= 8; ++orientation) {
      tagged.push_back(kImaging / ("orientation_" + std::to_string(orientation) + ".jpg"));
    }
    expectSameUprightPicture(kImaging / "orientation_0.jpg", tagged);
  }
  if (fs::is_directory(kGoexif)) {
    any = true;
    std::vector<fs::path> tagged;
    for (int orientation = 2; orientation <= 8; ++orientation) {
      tagged.push_back(kGoexif / "samples" / ("f" + std::to_string(orientation) + "-exif.jpg"));
    }
    expectSameUprightPicture(kGoexif / "samples/f1-exif.jpg", tagged);
  }
  if (!any) GTEST_SKIP() << "neither golang-github-disintegration-imaging-dev nor goexif is installed";
}

}  // namespace
}  // namespace lum::mac
