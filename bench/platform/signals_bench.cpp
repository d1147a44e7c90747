// The quality signals a cache task reads from each preview, on a labelled
// set generated here (nothing downloaded): sharp frames of varied content,
// copies blurred with sigma 1, 2 and 4 px, burst frames shifted by a few
// pixels, exposure brackets at -2, 0 and +2 EV, and unrelated frames, all
// 1600x1067 JPEGs at quality 85 with sensor grain added after any blur, as a
// camera adds it. Prints:
// 1. the CPU time to read one preview's signals (goal: at most 15 ms per
//    core), with the wall time beside it;
// 2. which frames are flagged soft (goal: every copy with sigma >= 2, no
//    sharp frame);
// 3. burst grouping precision and recall over neighbouring frames (goal: at
//    least 0.95 each) and whether every bracket stayed a bracket;
// 4. grouping 2,000 photos once their signals exist (goal: under 1 s).
//   signals_bench          (SIGNALS_VERBOSE=1: each blurred frame's measure)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "burst_groups.h"
#include "imageio/photo_signals_reader.h"
#include "imageio/vips_support.h"
#include "photo_signals.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lum::PhotoGroup;
using lum::PhotoSignals;
using lum::mac::RunVips;
using lum::mac::VipsImagePtr;

constexpr int kWidth = 1600;
constexpr int kHeight = 1067;
// Room around each frame for the burst's shifted copies.
constexpr int kMargin = 12;
constexpr int kScenes = 40;

// An RGB frame in memory, with the margin.
struct Frame {
  int width = kWidth + 2 * kMargin;
  int height = kHeight + 2 * kMargin;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3);

  void set(int x, int y, double r, double g, double b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
    p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
    p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
  }
};

// Four kinds of scene: coloured blocks, a small textured subject before a
// smooth background (a shallow depth of field), a facade of windows, and a
// landscape of smooth sky over texture. Texture finer than about 4 px, and
// lines thinner than that, defeat the edge measure (see the docs).
Frame drawScene(int kind, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  Frame frame;
  // Light falls across each scene its own way.
  const double tint = 60 + 120 * unit(random);
  const double angle = 6.3 * unit(random);
  const double slope = 40 + 60 * unit(random);
  const double wave = 100 + 300 * unit(random);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double along = (x * std::cos(angle) + y * std::sin(angle)) / frame.width;
      const double base = tint + slope * along + 20.0 * std::sin((x * std::sin(angle) - y * std::cos(angle)) / wave);
      frame.set(x, y, base, base * 0.9, base * 0.8);
    }
  }
  const auto rect = [&](int x0, int y0, int w, int h, double r, double g, double b) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) frame.set(x, y, r, g, b);
    }
  };
  const auto colour = [&]() { return 30 + 200 * unit(random); };
  if (kind == 0) {
    for (int i = 0; i < 60; ++i) {
      rect(static_cast<int>(unit(random) * frame.width), static_cast<int>(unit(random) * frame.height),
           20 + static_cast<int>(unit(random) * 260), 20 + static_cast<int>(unit(random) * 200), colour(), colour(),
           colour());
    }
  } else if (kind == 1) {
    const int x0 = static_cast<int>(unit(random) * frame.width * 0.6);
    const int y0 = static_cast<int>(unit(random) * frame.height * 0.6);
    for (int y = y0; y < y0 + frame.height / 4; y += 10) {
      for (int x = x0; x < x0 + frame.width / 5; x += 10) rect(x, y, 10, 10, colour(), colour(), colour());
    }
  } else if (kind == 2) {
    const double wall = colour();
    rect(frame.width / 8, frame.height / 6, frame.width * 3 / 4, frame.height * 5 / 6, wall, wall, wall * 0.9);
    const int pitch = 40 + static_cast<int>(unit(random) * 40);
    for (int y = frame.height / 6 + 20; y + pitch < frame.height; y += pitch) {
      for (int x = frame.width / 8 + 20; x + pitch < frame.width * 7 / 8; x += pitch) {
        const double glass = colour() / 2;
        rect(x, y, pitch / 2, pitch * 2 / 3, glass, glass, glass * 1.2);
      }
    }
  } else {
    for (int y = frame.height / 2; y < frame.height; y += 6) {
      for (int x = 0; x < frame.width; x += 6) {
        const double shade = 60 + 120 * unit(random);
        rect(x, y, 6, 6, shade * 0.7, shade, shade * 0.6);
      }
    }
  }
  return frame;
}

VipsImagePtr imageOf(const Frame& frame) {
  return VipsImagePtr(vips_image_new_from_memory_copy(frame.rgb.data(), frame.rgb.size(), frame.width, frame.height,
                                                      3, VIPS_FORMAT_UCHAR));
}

// The frame's visible part shifted by (dx, dy), blurred by `sigma` (0: not),
// at `ev` stops, with grain, saved as a JPEG.
void writeShot(const Frame& frame, const fs::path& file, int dx, int dy, double sigma, double ev, unsigned seed) {
  const VipsImagePtr whole = imageOf(frame);
  VipsImagePtr image = RunVips([&](VipsImage** out) {
    return vips_extract_area(whole.get(), out, kMargin + dx, kMargin + dy, kWidth, kHeight, nullptr);
  });
  if (sigma > 0) {
    image = RunVips([&](VipsImage** out) { return vips_gaussblur(image.get(), out, sigma, nullptr); });
  }
  Frame shot;
  shot.width = kWidth;
  shot.height = kHeight;
  shot.rgb.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::size_t size = 0;
  void* pixels = vips_image_write_to_memory(image.get(), &size);
  std::copy_n(static_cast<const std::uint8_t*>(pixels), shot.rgb.size(), shot.rgb.begin());
  g_free(pixels);
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0, 2.0);
  const double gain = std::pow(2.0, ev);
  for (std::uint8_t& value : shot.rgb) {
    const double linear = std::pow(value / 255.0, 2.2) * gain;
    value = static_cast<std::uint8_t>(std::clamp(255 * std::pow(linear, 1 / 2.2) + grain(random), 0.0, 255.0));
  }
  const VipsImagePtr final = imageOf(shot);
  vips_jpegsave(final.get(), file.c_str(), "Q", 85, nullptr);
}

struct Shot {
  fs::path file;
  int scene = 0;
  int group = -1;  // the labelled group, -1 when alone
  bool bracket = false;
  double sigma = 0;
  PhotoSignals signals;
  double millis = 0;     // wall time
  double cpuMillis = 0;  // this thread's CPU time: what a core spends
};

double threadCpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void readSignals(std::vector<Shot>& shots) {
  for (Shot& shot : shots) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuMillis();
    if (!lum::mac::ReadPhotoSignals(shot.file, &shot.signals)) std::fprintf(stderr, "cannot read %s\n", shot.file.c_str());
    shot.cpuMillis = threadCpuMillis() - cpuStart;
    shot.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The goal is the CPU a core spends; wall time, which waits for a CPU on a
// busy machine, is printed beside it.
void reportCost(const std::vector<Shot>& shots) {
  std::vector<double> cpu;
  std::vector<double> wall;
  for (const Shot& shot : shots) {
    cpu.push_back(shot.cpuMillis);
    wall.push_back(shot.millis);
  }
  const double typical = median(cpu);
  std::printf("reading signals: CPU median %.1f ms, worst %.1f ms per preview (goal <= 15 ms per core): %s; "
              "wall median %.1f ms\n",
              typical, *std::max_element(cpu.begin(), cpu.end()), typical <= 15 ? "met" : "MISSED", median(wall));
}

void reportSoftness(const std::vector<Shot>& blurSet) {
  for (const double sigma : {0.0, 1.0, 2.0, 4.0}) {
    int flagged = 0;
    int count = 0;
    double low = 1e18;
    double high = 0;
    for (const Shot& shot : blurSet) {
      if (shot.sigma != sigma) continue;
      ++count;
      flagged += lum::looksSoft(shot.signals);
      low = std::min(low, shot.signals.edgeSteepness);
      high = std::max(high, shot.signals.edgeSteepness);
    }
    std::printf("  sigma %.0f: %d of %d flagged soft (edge steepness %.3f..%.3f)\n", sigma, flagged, count, low, high);
  }
  bool met = true;
  for (const Shot& shot : blurSet) {
    if (shot.sigma >= 2 || shot.sigma == 0) met = met && lum::looksSoft(shot.signals) == (shot.sigma >= 2);
  }
  std::printf("soft flags (every sigma >= 2 flagged, no sharp frame): %s\n", met ? "met" : "MISSED");
}

void reportGroups(const std::vector<Shot>& sequence) {
  std::vector<PhotoSignals> signals;
  for (const Shot& shot : sequence) signals.push_back(shot.signals);
  std::vector<int> found(sequence.size(), -1);
  std::vector<bool> foundBracket(sequence.size(), false);
  const std::vector<PhotoGroup> groups = lum::groupBursts(signals);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t member : groups[g].members) {
      found[member] = static_cast<int>(g);
      foundBracket[member] = groups[g].kind == PhotoGroup::Kind::Bracket;
    }
  }
  int truePairs = 0, falsePairs = 0, missedPairs = 0;
  for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
    const bool labelled = sequence[i].group >= 0 && sequence[i].group == sequence[i + 1].group;
    const bool predicted = found[i] >= 0 && found[i] == found[i + 1];
    truePairs += labelled && predicted;
    falsePairs += !labelled && predicted;
    missedPairs += labelled && !predicted;
  }
  bool bracketsKept = true;
  for (std::size_t i = 0; i < sequence.size(); ++i) bracketsKept = bracketsKept && (!sequence[i].bracket || foundBracket[i]);
  const double precision = truePairs + falsePairs ? static_cast<double>(truePairs) / (truePairs + falsePairs) : 1;
  const double recall = truePairs + missedPairs ? static_cast<double>(truePairs) / (truePairs + missedPairs) : 1;
  std::printf("burst grouping over %zu frames: precision %.3f, recall %.3f (goal >= 0.95 each): %s; "
              "every bracket kept as a bracket: %s\n",
              sequence.size(), precision, recall, precision >= 0.95 && recall >= 0.95 ? "met" : "MISSED",
              bracketsKept ? "yes" : "NO");

  std::vector<PhotoSignals> line;
  while (line.size() < 2000) line.push_back(signals[line.size() % signals.size()]);
  const auto start = Clock::now();
  const std::size_t count = lum::groupBursts(line).size();
  const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("grouping 2,000 photos: %.2f ms, %zu groups (goal < 1000 ms): %s\n", millis, count,
              millis < 1000 ? "met" : "MISSED");
}

}  // namespace

int main() {
  if (!lum::mac::StartVips()) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  lum::test::TempDir dir;
  std::vector<Shot> blurSet;
  std::vector<Shot> sequence;
  int groupId = 0;
  for (int scene = 0; scene < kScenes; ++scene) {
    const Frame frame = drawScene(scene % 4, 1000u + static_cast<unsigned>(scene));
    const auto shot = [&](const std::string& name, int dx, int dy, double sigma, double ev) {
      Shot taken;
      taken.file = dir.path() / (std::to_string(scene) + "-" + name + ".jpg");
      taken.scene = scene;
      taken.sigma = sigma;
      writeShot(frame, taken.file, dx, dy, sigma, ev, 7u * static_cast<unsigned>(scene) + static_cast<unsigned>(dx));
      return taken;
    };
    if (scene < 16) {
      for (const double sigma : {0.0, 1.0, 2.0, 4.0}) blurSet.push_back(shot("blur" + std::to_string(sigma), 0, 0, sigma, 0));
    }
    // Bursts, brackets and frames alone, in turn.
    switch (scene % 3) {
      case 0:
        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{6, 3}}) {
          sequence.push_back(shot("burst" + std::to_string(dx), dx, dy, 0, 0));
          sequence.back().group = groupId;
        }
        ++groupId;
        break;
      case 1:
        for (const double ev : {-2.0, 0.0, 2.0}) {
          sequence.push_back(shot("bracket" + std::to_string(ev), 0, 0, 0, ev));
          sequence.back().group = groupId;
          sequence.back().bracket = true;
        }
        ++groupId;
        break;
      default:
        sequence.push_back(shot("alone", 0, 0, 0, 0));
    }
  }
  readSignals(blurSet);
  readSignals(sequence);
  std::vector<Shot> all = blurSet;
  all.insert(all.end(), sequence.begin(), sequence.end());
  reportCost(all);
  reportSoftness(blurSet);
  if (std::getenv("SIGNALS_VERBOSE")) {
    for (const Shot& shot : blurSet) std::printf("  %s: %.3f\n", shot.file.filename().c_str(), shot.signals.edgeSteepness);
    for (std::size_t i = 1; i < sequence.size(); ++i) {
      std::printf("  %s: group %d, scene distance to the one before %d, mean %.3f\n",
                  sequence[i].file.filename().c_str(), sequence[i].group,
                  lum::sceneDistance(sequence[i - 1].signals, sequence[i].signals).value_or(-1),
                  sequence[i].signals.meanLuma);
    }
  }
  reportGroups(sequence);
  return 0;
}
