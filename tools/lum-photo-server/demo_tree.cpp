#include "demo_tree.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "dng_writer.h"
#include "failure.h"
#include "replacing_file.h"
#include "numbered_jpeg.h"

namespace lum::server {
namespace {

namespace fs = std::filesystem;

// A line's DNG, after its JPEGs: none, a picture of its own, or the last
// JPEG's picture under the JPEG's base name, as a camera set to RAW+JPEG
// writes it.
enum class DemoDng { None, Own, PairedWithLast };

struct DemoLine {
  const char* orderId;
  const char* orderLineId;
  int jpegs;
  DemoDng dng;
  // A burst: every frame shows the line's first picture, the ones after
  // the first out of focus.
  bool burst;
};

constexpr DemoLine kDemoLines[] = {
    {"DEMO-1001", "L1", 3, DemoDng::None, false},
    {"DEMO-1001", "L2", 2, DemoDng::Own, false},
    {"DEMO-1002", "L1", 4, DemoDng::None, false},
    {"DEMO-1001", "L3", 3, DemoDng::None, true},
    {"DEMO-1001", "L4", 2, DemoDng::PairedWithLast, false},
};

// How much more each frame of a burst is out of focus than the one before
// it: the sigma of its blur, in pixels of the full frame.
constexpr double kOutOfFocusSigma = 8;

// A camera-like 3:2 frame, larger than the server's 2048 px preview.
constexpr int kPhotoWidth = 2400;
constexpr int kPhotoHeight = 1600;

// What the demo's cameras wrote of each shot: two bodies in turn, and the
// settings changing from shot to shot. A burst's frames are a second apart,
// other shots two minutes.
samples::ShotExif DemoShot(int number, int frameOfBurst) {
  struct Camera {
    const char* make;
    const char* model;
    const char* lens;
  };
  static constexpr Camera kCameras[] = {
      {"Canon", "Canon EOS R5", "RF24-70mm F2.8 L IS USM"},
      {"NIKON CORPORATION", "NIKON Z 6_2", "NIKKOR Z 85mm f/1.8 S"},
  };
  static constexpr std::uint32_t kIsos[] = {100, 200, 400, 800, 1600};
  static constexpr std::uint32_t kShutters[] = {60, 125, 250, 500, 1000};
  static constexpr std::uint32_t kApertures[] = {18, 28, 40, 56, 80};  // tenths
  const Camera& camera = kCameras[number % 2];
  const int seconds = number * 120 + frameOfBurst;
  char time[32];
  std::snprintf(time, sizeof time, "2026:12:18 %02d:%02d:%02d", 9 + seconds / 3600, seconds / 60 % 60, seconds % 60);
  return {camera.make, camera.model, camera.lens, time, {1, kShutters[number % 5]}, {kApertures[number % 5], 10},
          kIsos[number % 5]};
}

std::string PhotoName(int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.%s", number, extension);
  return name;
}

void WriteDng(const fs::path& file, int number) {
  samples::DngFixture dng;
  dng.rawWidth = 600;
  dng.rawHeight = 400;
  dng.previewWidth = 1620;
  dng.previewHeight = 1080;
  dng.previewJpeg = samples::numberedJpeg(number, dng.previewWidth, dng.previewHeight);
  dng.shot = DemoShot(number, 0);
  samples::writeDng(file, dng);
}

}  // namespace

bool WriteDemoTree(const fs::path& dir, std::ostream& report, std::string* error) {
  int number = 0;
  try {
    for (const DemoLine& line : kDemoLines) {
      const fs::path folder = dir / line.orderId / line.orderLineId;
      fs::create_directories(folder);
      const int first = number + 1;
      for (int i = 0; i < line.jpegs; ++i) {
        const fs::path file = folder / PhotoName(++number, "jpg");
        const std::string jpeg = line.burst
            ? samples::numberedJpeg(first, kPhotoWidth, kPhotoHeight, i * kOutOfFocusSigma, DemoShot(first, i))
            : samples::numberedJpeg(number, kPhotoWidth, kPhotoHeight, 0, DemoShot(number, 0));
        if (!replaceFileContents(file, jpeg)) {
          return fail(error, "无法写入 '" + file.string() + "'");
        }
        report << file.string() << '\n';
      }
      if (line.dng != DemoDng::None) {
        if (line.dng == DemoDng::Own) ++number;
        const fs::path file = folder / PhotoName(number, "dng");
        WriteDng(file, number);
        report << file.string() << '\n';
      }
    }
  } catch (const std::exception& failure) {
    // create_directories, the JPEG maker and the DNG writer throw.
    return fail(error, failure.what());
  }
  return true;
}

}  // namespace lum::server
