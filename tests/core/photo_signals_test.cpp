/*
 * Checks the measurements taken from grey images, the grouping of neighbouring frames and the file
 * that stores both. Synthetic images with known sharpness, brightness and shift go through the
 * analysis, and the tests compare the resulting signals with one another more often than with
 * fixed numbers. Grouping is tested on hand-made signals, so its expectations do not depend on the
 * image analysis. The last test writes signals, inspects the JSON and reads them back.
 */
#include "photo_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "burst_groups.h"
#include "json.h"
#include "signals_file.h"
#include "temp_dir.h"

namespace lum {
namespace {

// A grey image drawn by `shade(x, y)` (0..255).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  template <typename Shade>
  static Image drawn(int width, int height, Shade shade) {
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Clamping has to come before the cast, because converting a double outside 0..255 to this
        // type is undefined. It also imitates the clipping of a real sensor.
        image.pixels[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(std::clamp(shade(x, y), 0.0, 255.0));
      }
    }
    return image;
  }

  // Each pixel the mean of its (2r+1)^2 neighbourhood, edges clamped.
  Image boxBlurred(int r) const {
    return drawn(width, height, [&](int x, int y) {
      double sum = 0;
      for (int dy = -r; dy <= r; ++dy) {
        // Clamped coordinates repeat the border pixels, so the divisor is the same everywhere, 49
        // for r = 3. The sums read this image while the result goes into a new one, so blurred
        // values do not feed back.
        for (int dx = -r; dx <= r; ++dx) sum += at(std::clamp(x + dx, 0, width - 1), std::clamp(y + dy, 0, height - 1));
      }
      return sum / ((2 * r + 1) * (2 * r + 1));
    });
  }

  double at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  PhotoSignals signals() const { return analyseGreyImage(pixels.data(), width, height, width); }
};

// Blocks of 6 px, each its own grey: edges everywhere, as in a detailed frame.
double blocks(int x, int y, unsigned seed) {
  unsigned h = (static_cast<unsigned>(x / 6) * 73856093u) ^ (static_cast<unsigned>(y / 6) * 19349663u) ^ seed;
  h = (h ^ (h >> 13)) * 0x5bd1e995u;
  return 40 + (h >> 8) % 176;
}

TEST(PhotoSignals, SharpnessFallsWithBlurAndTheBestTileKeepsASharpSubject) {
  const Image sharp = Image::drawn(160, 120, [](int x, int y) { return blocks(x, y, 1); });
  const PhotoSignals crisp = sharp.signals();
  const PhotoSignals soft = sharp.boxBlurred(3).signals();
  EXPECT_GT(crisp.sharpness, 10 * soft.sharpness);
  EXPECT_NEAR(crisp.edgeSteepness, 1, 0.02);
  EXPECT_LT(soft.edgeSteepness, 0.7);
  EXPECT_FALSE(looksSoft(crisp));
  EXPECT_TRUE(looksSoft(soft));
  // Steepness does not care how strong the contrast is; a Laplacian does.
  const PhotoSignals faint = Image::drawn(160, 120, [](int x, int y) { return 100 + blocks(x, y, 1) / 3; }).signals();
  // A third of the contrast leaves less than a quarter of the sharpness, so a fixed limit on
  // sharpness would call this crisp but faint frame soft.
  EXPECT_LT(faint.sharpness, crisp.sharpness / 4);
  EXPECT_FALSE(looksSoft(faint));
  // A sharp subject in one corner of a smooth frame: soft overall, sharp where it counts.
  const Image portrait = Image::drawn(160, 120, [](int x, int y) { return x < 40 && y < 30 ? blocks(x, y, 2) : 128.0 + x / 4.0; });
  const PhotoSignals subject = portrait.signals();
  EXPECT_GT(subject.sharpnessBest, 8 * subject.sharpness);
  EXPECT_FALSE(looksSoft(subject));
}

TEST(PhotoSignals, ExposureSharesAndMean) {
  const struct {
    const char* name;
    double shade;
    std::string problem;
  } cases[] = {{"blown out", 255, "over"}, {"black", 0, "under"}, {"mid grey", 128, ""}};
  for (const auto& c : cases) {
    // Flat images have no edges, so their sharpness is exactly 0 and the mean is the shade divided
    // by 255.
    const PhotoSignals s = Image::drawn(20, 10, [&](int, int) { return c.shade; }).signals();
    EXPECT_EQ(exposureProblem(s), c.problem) << c.name;
    EXPECT_NEAR(s.meanLuma, c.shade / 255, 1e-9) << c.name;
    EXPECT_EQ(s.sharpness, 0) << c.name;
  }
  // Tiny images have no sharpness and still a hash.
  const PhotoSignals tiny = Image::drawn(2, 2, [](int x, int) { return x * 200.0; }).signals();
  EXPECT_EQ(tiny.sharpnessBest, 0);
}

TEST(PhotoSignals, HashesOfOneMomentAreCloseAndOfOthersFar) {
  // `dx` shifts the view sideways as a small camera movement would, `seed` picks another scene and
  // `gain` brightens it.
  const auto scene = [](int dx, unsigned seed, double gain = 1) {
    return Image::drawn(180, 120, [=](int x, int y) {
      return gain * (blocks(x + dx, y, seed) / 2 + 60 + 50 * std::sin((x + dx) / (10.0 + seed)));
    });
  };
  const PhotoSignals first = scene(0, 1).signals();
  EXPECT_LE(*sceneDistance(first, scene(3, 1).signals()), 12);
  EXPECT_GT(*sceneDistance(first, scene(0, 9).signals()), 20);
  // Brighter, with clipped cells: those are left out, the rest agree.
  const PhotoSignals bright = scene(0, 1, 1.8).signals();
  EXPECT_NE(bright.dhashMask, ~std::uint64_t{0});
  // The distance is optional, and this check must stand before it is dereferenced.
  ASSERT_TRUE(sceneDistance(first, bright));
  EXPECT_LE(*sceneDistance(first, bright), 12);
  // A white frame shares nothing to compare.
  EXPECT_FALSE(sceneDistance(first, Image::drawn(20, 10, [](int, int) { return 255.0; }).signals()));
  EXPECT_EQ(hashDistance(0, ~std::uint64_t{0}), 64);
}

TEST(PhotoSignals, CaptureTimesFromExif) {
  // The time is taken from the front of the text, and what follows it is ignored. The rejected
  // inputs below include one with month 13 and one with separators but no digits.
  EXPECT_EQ(captureTimeFromExif("2026:12:18 07:12:30 (2026:12:18 07:12:30, ASCII, 20 components, 20 bytes)"),
            "2026-12-18T07:12:30");
  for (const char* bad : {"", "2026:12:18", "2026-12-18 07:12:30", "2026:13:18 07:12:30", "    :  :     :  :  "}) {
    EXPECT_EQ(captureTimeFromExif(bad), "") << bad;
  }
  EXPECT_EQ(*captureSeconds("2026-12-18T07:12:31") - *captureSeconds("2026-12-18T07:12:30"), 1);
  EXPECT_FALSE(captureSeconds("2026-12-18 07:12:30"));
}

PhotoSignals frame(std::uint64_t hash, double mean, std::string time = "") {
  PhotoSignals s;
  s.dhash = hash;
  s.meanLuma = mean;
  s.captureTime = std::move(time);
  return s;
}

TEST(BurstGroups, NeighboursOfOneMomentGroupAndBracketsStayBrackets) {
  constexpr std::uint64_t a = 0x0123456789abcdefULL;
  constexpr std::uint64_t b = 0x0f0f0f0f0f0f0f0fULL;
  // Hash ~a as in the frames before it, but the mask leaves only the low 8 bits usable for
  // comparison.
  PhotoSignals blownOut = frame(~a, 0.99);
  blownOut.dhashMask = 0xff;
  blownOut.highlights = 0.9;
  const std::vector<PhotoSignals> line = {
      frame(a, 0.5), frame(a ^ 0x7, 0.5), frame(a ^ 0x30, 0.52),  // a burst
      frame(b, 0.5),                                                // alone
      frame(~a, 0.12), frame(~a ^ 0x1, 0.5), blownOut,  // -2, 0, +2 EV
      frame(b, 0.2),  // another scene, after a frame too bright to compare with
      frame(a, 0.5, "2026-12-18T07:00:00"), frame(a, 0.5, "2026-12-18T07:05:00"),  // same view, minutes apart
  };
  const std::vector<PhotoGroup> groups = groupBursts(line);
  // Frames that stay alone, here 3, 7, 8 and 9, get no group of their own.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].members, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(groups[0].kind, PhotoGroup::Kind::Burst);
  EXPECT_EQ(groups[1].members, (std::vector<std::size_t>{4, 5, 6}));
  EXPECT_EQ(groups[1].kind, PhotoGroup::Kind::Bracket);
  EXPECT_TRUE(groupBursts({}).empty());
}

TEST(SignalsFile, WrittenWholeAndReadBack) {
  test::TempDir dir;
  PhotoSignals soft = frame(0xabcULL, 0.4, "2026-12-18T07:12:30");
  soft.sharpnessBest = 1;
  const std::vector<SignalsEntry> entries = {{"p1", soft}, {"p2", frame(0xabdULL, 0.41)}};
  ASSERT_TRUE(writeSignalsFile(dir.path(), entries, nullptr));
  const Json root = Json::parse(test::readFile(signalsFilePath(dir.path())), nullptr);
  // The hash is stored as 16 hex digits with leading zeros; a JSON number read as a double could
  // not hold all 64 bits.
  EXPECT_EQ(root["photos"].at(0)["dhash"].asString(), "0000000000000abc");
  EXPECT_TRUE(root["photos"].at(0)["soft"].asBool());
  EXPECT_TRUE(root["photos"].at(1)["captureTime"].isNull());
  // The hashes differ in one bit, and the missing time of p2 does not keep it out of the group.
  EXPECT_EQ(root["groups"].at(0)["photoIds"].dump(), R"(["p1","p2"])");
  const auto read = readSignalsFile(dir.path());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("p1").dhash, 0xabcULL);
  EXPECT_EQ(read.at("p1").captureTime, "2026-12-18T07:12:30");
  // A directory that does not exist reads as an empty result, not as an error.
  EXPECT_TRUE(readSignalsFile(dir.path() / "none").empty());
}

}  // namespace
}  // namespace lum
