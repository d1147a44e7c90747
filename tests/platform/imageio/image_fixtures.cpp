/*
 * Makes pictures whose right way up is known, stores them the way a camera would, and measures
 * what comes back. A test usually goes from twoTonePicture through storedFor to saveImage or
 * jpegBytes, then feeds the preview's answer to decodeJpegDataUrl and meanAlong. The libvips calls
 * here throw std::runtime_error with the library's error text when they fail, except in
 * decodeJpegDataUrl, which answers null so that the test can report it. libvips has to be started
 * before any of this runs; the test fixtures do so in their constructors.
 */
#include "imageio/image_fixtures.h"

#include <stdexcept>

namespace lum::test {
namespace {

using mac::VipsImagePtr;

// Runs one libvips call that hands its result back through an out-parameter and puts that
// reference into an owning pointer. Results hold references to their inputs, so callers may drop
// intermediate images as soon as the next step exists.
template <typename Operation>
VipsImagePtr run(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) throw std::runtime_error(vips_error_buffer());
  return VipsImagePtr(out);
}

// The tag goes on a copy, so the caller's image keeps its own metadata. An orientation of 0 adds
// nothing, but does not remove a tag that the image already carries.
VipsImagePtr tagged(VipsImage* image, int orientation) {
  VipsImagePtr copy = run([&](VipsImage** out) { return vips_copy(image, out, nullptr); });
  if (orientation != 0) vips_image_set_int(copy.get(), VIPS_META_ORIENTATION, orientation);
  return copy;
}

}  // namespace

// An odd height gives the extra row to the black part: 101 rows become 50 white and 51 black.
VipsImagePtr twoTonePicture(int width, int height) {
  const VipsImagePtr white = run([&](VipsImage** out) { return vips_black(out, width, height / 2, "bands", 3, nullptr); });
  // Black samples are 0, so 0 * 1 + 255 makes them white. The result is floating point, which is
  // why the joined picture is cast back to bytes below.
  const VipsImagePtr whiteLit = run([&](VipsImage** out) { return vips_linear1(white.get(), out, 1.0, 255.0, nullptr); });
  const VipsImagePtr black =
      run([&](VipsImage** out) { return vips_black(out, width, height - height / 2, "bands", 3, nullptr); });
  const VipsImagePtr joined = run([&](VipsImage** out) {
    return vips_join(whiteLit.get(), black.get(), out, VIPS_DIRECTION_VERTICAL, nullptr);
  });
  const VipsImagePtr bytes = run([&](VipsImage** out) { return vips_cast_uchar(joined.get(), out, nullptr); });
  // Changes only the colour space label, not the samples, so that savers treat the three bands as
  // RGB.
  return run([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

// Only turns the pixels; the caller passes the same orientation to saveImage or jpegBytes to write
// the tag. For 6 a viewer turns by 90 degrees clockwise, so a 300x200 picture is stored turned by
// 270, as 200x300. The mirrored orientations 2, 4, 5 and 7 throw.
VipsImagePtr storedFor(VipsImage* upright, int orientation) {
  // The inverse of what a viewer does for each tag.
  switch (orientation) {
    case 3: return run([&](VipsImage** out) { return vips_rot(upright, out, VIPS_ANGLE_D180, nullptr); });
    case 6: return run([&](VipsImage** out) { return vips_rot(upright, out, VIPS_ANGLE_D270, nullptr); });
    case 8: return run([&](VipsImage** out) { return vips_rot(upright, out, VIPS_ANGLE_D90, nullptr); });
    case 1: return tagged(upright, 0);
  }
  throw std::invalid_argument("orientation not supported by the fixtures");
}

void saveImage(VipsImage* image, const std::filesystem::path& file, int orientation) {
  const VipsImagePtr copy = tagged(image, orientation);
  if (vips_image_write_to_file(copy.get(), file.c_str(), nullptr) != 0) throw std::runtime_error(vips_error_buffer());
}

std::string jpegBytes(VipsImage* image, int orientation) {
  const VipsImagePtr copy = tagged(image, orientation);
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(copy.get(), &buffer, &length, "Q", 90, nullptr) != 0) {
    throw std::runtime_error(vips_error_buffer());
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  // libvips allocated the buffer with GLib, so g_free releases it, once the string has its own
  // copy.
  g_free(buffer);
  return bytes;
}

VipsImagePtr decodeJpegDataUrl(const std::string& url) {
  constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!url.starts_with(kPrefix)) return nullptr;
  gsize length = 0;
  guchar* bytes = g_base64_decode(url.c_str() + kPrefix.size(), &length);
  VipsImage* image = nullptr;
  const int status = vips_jpegload_buffer(bytes, length, &image, nullptr);
  VipsImagePtr pixels;
  // Loading is lazy and still reads from `bytes`, so the pixels are decoded into memory of their
  // own before the buffer is freed. A JPEG that fails to decode here also ends as null.
  if (status == 0) pixels.reset(vips_image_copy_memory(image));
  if (image) g_object_unref(image);
  g_free(bytes);
  return pixels;
}

// For 300x200, Top covers rows 0 to 49, Bottom rows 150 to 199, and Right the 75 columns from 225.
// The middle is left out, so blur where the halves meet does not count. The mean runs over all
// bands, and a side shorter than 4 pixels has no quarter to measure.
double meanAlong(VipsImage* image, Side side) {
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  int left = 0, top = 0, areaWidth = width, areaHeight = height;
  switch (side) {
    case Side::Top: areaHeight = height / 4; break;
    case Side::Bottom: top = height - height / 4; areaHeight = height / 4; break;
    case Side::Left: areaWidth = width / 4; break;
    case Side::Right: left = width - width / 4; areaWidth = width / 4; break;
  }
  const VipsImagePtr area = run([&](VipsImage** out) {
    return vips_extract_area(image, out, left, top, areaWidth, areaHeight, nullptr);
  });
  double mean = 0;
  if (vips_avg(area.get(), &mean, nullptr) != 0) throw std::runtime_error(vips_error_buffer());
  return mean;
}

}  // namespace lum::test
