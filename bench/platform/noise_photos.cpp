/*
 * Builds JPEGs of random colour noise as a chain of libvips images, each step reading the one
 * before. libvips computes pixels on demand, so the final save pulls them through the chain, and a
 * failing step ends the process.
 */
#include "noise_photos.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "imageio/vips_support.h"

namespace lum::bench {
namespace {

using lum::mac::VipsImagePtr;

void check(int status) {
  if (status == 0) return;
  std::fprintf(stderr, "bench: libvips: %s\n", vips_error_buffer());
  std::exit(1);
}

// Takes ownership of the new image only once check has passed the status.
template <typename Operation>
VipsImagePtr run(Operation operation) {
  VipsImage* out = nullptr;
  check(operation(&out));
  return VipsImagePtr(out);
}

}  // namespace

void writeNoisePhoto(const std::filesystem::path& file, int scale) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 213;
  VipsImagePtr bands[3];
  // Each band is a separate draw; three equal bands would give grey.
  for (VipsImagePtr& band : bands) {
    band = run([](VipsImage** out) {
      return vips_gaussnoise(out, kWidth, kHeight, "sigma", 50.0, "mean", 128.0, nullptr);
    });
  }
  VipsImage* raw[] = {bands[0].get(), bands[1].get(), bands[2].get()};
  const VipsImagePtr joined = run([&](VipsImage** out) { return vips_bandjoin(raw, out, 3, nullptr); });
  // The noise is floating point and the cast clips it to 0..255, so a draw of 270 becomes 255.
  const VipsImagePtr bytes = run([&](VipsImage** out) { return vips_cast_uchar(joined.get(), out, nullptr); });
  const VipsImagePtr srgb = run([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  const VipsImagePtr large = run([&](VipsImage** out) {
    return vips_resize(srgb.get(), out, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr);
  });
  check(vips_jpegsave(large.get(), file.c_str(), "Q", 80, nullptr));
}

void writeNoisePhotos(const std::filesystem::path& folder, int count, int scale) {
  std::filesystem::create_directories(folder);
  // A rerun overwrites photos of the same number but leaves extras from a larger earlier count.
  for (int i = 0; i < count; ++i) writeNoisePhoto(folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"), scale);
}

}  // namespace lum::bench
