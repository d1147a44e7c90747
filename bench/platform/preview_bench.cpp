// read_raw_preview_data_url against command-line anchors, in alternating
// rounds on a warm page cache:
// - a 6000x4000 camera-like JPEG at the default edge against `vipsthumbnail
//   -s 512` (goal: at most 0.6x) and ImageMagick `convert -thumbnail
//   512x512` (goal: at least 5x faster), and the peak memory the call adds
//   in a fresh process with libvips started (goal: at most 60 MB);
// - a DNG with an embedded 1620x1080 JPEG preview against the JPEG path on
//   that preview alone (goal: at most 1.25x), for 1 MB and 48 MB of raw data
//   (goal: the same cost).
//   preview_bench [rounds]
//   preview_bench --peak FILE RESULT   (internal: one call in a fresh process;
//                                       writes "baseline peak" in KiB)
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_host.h"
#include "command_timer.h"
#include "dng_writer.h"
#include "imageio/vips_support.h"

namespace {

namespace fs = std::filesystem;
using lum::bench::Sample;
using lum::mac::VipsImagePtr;

template <typename Operation>
VipsImagePtr run(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) throw std::runtime_error(vips_error_buffer());
  return VipsImagePtr(out);
}

// A smooth colour gradient under sensor-like noise: it compresses about as
// well as a camera's JPEG, so the decoder has as much to do.
VipsImagePtr cameraLikePicture(int width, int height) {
  const VipsImagePtr xyz = run([&](VipsImage** out) { return vips_xyz(out, width, height, nullptr); });
  const VipsImagePtr x = run([&](VipsImage** out) { return vips_extract_band(xyz.get(), out, 0, nullptr); });
  const VipsImagePtr y = run([&](VipsImage** out) { return vips_extract_band(xyz.get(), out, 1, nullptr); });
  const VipsImagePtr sum = run([&](VipsImage** out) { return vips_add(x.get(), y.get(), out, nullptr); });
  const VipsImagePtr red = run([&](VipsImage** out) { return vips_linear1(x.get(), out, 255.0 / width, 0, nullptr); });
  const VipsImagePtr green =
      run([&](VipsImage** out) { return vips_linear1(y.get(), out, 255.0 / height, 0, nullptr); });
  const VipsImagePtr blue = run([&](VipsImage** out) {
    return vips_linear1(sum.get(), out, 255.0 / (width + height), 0, nullptr);
  });
  VipsImage* bands[] = {red.get(), green.get(), blue.get()};
  const VipsImagePtr gradient = run([&](VipsImage** out) { return vips_bandjoin(bands, out, 3, nullptr); });
  const VipsImagePtr noise =
      run([&](VipsImage** out) { return vips_gaussnoise(out, width, height, "sigma", 12.0, "mean", 0.0, nullptr); });
  const VipsImagePtr noisy = run([&](VipsImage** out) { return vips_add(gradient.get(), noise.get(), out, nullptr); });
  const VipsImagePtr bytes = run([&](VipsImage** out) { return vips_cast_uchar(noisy.get(), out, nullptr); });
  return run([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

std::string jpegOf(VipsImage* image) {
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", 92, nullptr) != 0) {
    throw std::runtime_error(vips_error_buffer());
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

lum::samples::DngFixture rawWithPreview(const std::string& previewJpeg, int rawWidth, int rawHeight) {
  lum::samples::DngFixture fixture;
  fixture.rawWidth = rawWidth;
  fixture.rawHeight = rawHeight;
  fixture.previewJpeg = previewJpeg;
  fixture.previewWidth = 1620;
  fixture.previewHeight = 1080;
  return fixture;
}

double megabytes(const fs::path& file) { return static_cast<double>(fs::file_size(file)) / (1 << 20); }

int measurePeak(const fs::path& file, const fs::path& result) {
  const lum::bench::BenchHost host(file.parent_path(), file.parent_path());
  const long baseline = lum::bench::statusKib("VmRSS:");
  host.Call("read_raw_preview_data_url", lum::bench::pathParams(file));
  std::ofstream(result) << baseline << ' ' << lum::bench::statusKib("VmHWM:");
  return 0;
}

// The peak resident memory of a process making one call, and what the call
// adds to it; measured in a process of its own, since memory this one has
// touched already would hide it.
void printCallPeak(const fs::path& file) {
  const fs::path result = file.parent_path() / "peak.txt";
  lum::bench::timeCommand({"/proc/self/exe", "--peak", file.string(), result.string()});
  long baseline = 0;
  long peak = 0;
  std::ifstream(result) >> baseline >> peak;
  std::printf("  memory: process peak %.1f MB, of which the call adds %.1f MB (goal <= 60)\n",
              static_cast<double>(peak) / 1024, static_cast<double>(peak - baseline) / 1024);
}

std::string sizeLabel(const fs::path& file) {
  char label[32];
  std::snprintf(label, sizeof label, "%.1f MB DNG", megabytes(file));
  return label;
}

}  // namespace

int main(int argc, char** argv) {
  if (!lum::mac::StartVips()) return 1;
  if (argc == 4 && std::string(argv[1]) == "--peak") return measurePeak(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path dir = lum::bench::makeScratchDir("preview-bench");
  const fs::path photo = dir / "camera.jpg";
  const fs::path preview = dir / "preview.jpg";
  const fs::path smallRaw = dir / "small.dng";
  const fs::path largeRaw = dir / "large.dng";
  writeBytes(photo, jpegOf(cameraLikePicture(6000, 4000).get()));
  const std::string previewJpeg = jpegOf(cameraLikePicture(1620, 1080).get());
  writeBytes(preview, previewJpeg);
  lum::samples::writeDng(smallRaw, rawWithPreview(previewJpeg, 400, 400));
  lum::samples::writeDng(largeRaw, rawWithPreview(previewJpeg, 6000, 4000));

  const lum::bench::BenchHost host(dir, dir);
  const auto ours = [&](const fs::path& file) {
    return lum::bench::timeHere([&] { host.Call("read_raw_preview_data_url", lum::bench::pathParams(file)); });
  };
  const std::vector<std::string> vipsthumbnail{"vipsthumbnail", "-s", "512", photo.string(), "-o",
                                               (dir / "vipsthumbnail.jpg").string()};
  // By full path: another `convert` may come first on PATH.
  const std::vector<std::string> imagemagick{"/usr/bin/convert", photo.string(), "-thumbnail", "512x512",
                                             (dir / "imagemagick.jpg").string()};

  ours(photo);  // warm the page cache and libvips for every contender
  lum::bench::timeCommand(vipsthumbnail);
  lum::bench::timeCommand(imagemagick);
  std::vector<Sample> oursJpeg, vipsRuns, magickRuns, oursPreview, oursSmallRaw, oursLargeRaw;
  for (int round = 0; round < rounds; ++round) {
    oursJpeg.push_back(ours(photo));
    vipsRuns.push_back(lum::bench::timeCommand(vipsthumbnail));
    magickRuns.push_back(lum::bench::timeCommand(imagemagick));
    oursPreview.push_back(ours(preview));
    oursSmallRaw.push_back(ours(smallRaw));
    oursLargeRaw.push_back(ours(largeRaw));
  }

  std::printf("preview of a 6000x4000 JPEG (%.1f MB) at 512 px, %d rounds\n", megabytes(photo), rounds);
  lum::bench::printRatio("jpeg", "ours", oursJpeg, "vipsthumbnail", vipsRuns, "<= 0.60");
  lum::bench::printRatio("jpeg", "ImageMagick", magickRuns, "ours", oursJpeg, ">= 5.00");
  printCallPeak(photo);
  std::printf("preview of a DNG with a 1620x1080 JPEG preview\n");
  lum::bench::printRatio("raw", sizeLabel(smallRaw), oursSmallRaw, "its preview as a JPEG file", oursPreview,
                         "<= 1.25");
  lum::bench::printRatio("raw", sizeLabel(largeRaw), oursLargeRaw, sizeLabel(smallRaw), oursSmallRaw, "about 1.00");
  fs::remove_all(dir);
  return 0;
}
