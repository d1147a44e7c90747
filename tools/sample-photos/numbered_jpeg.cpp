/*
 * Renders a number as large seven-segment digits on a coloured background and returns it as JPEG
 * bytes with EXIF. The background is computed by a chain of libvips operations and copied to
 * memory, the digits are drawn onto it, and an optional blur follows before the tags are set and
 * the image is saved. Failed image operations surface as std::runtime_error through
 * throwVipsError. Nothing here starts libvips, so the caller must have done so.
 */
#include "numbered_jpeg.h"

#include <vips/vips.h>

#include <memory>
#include <stdexcept>

namespace lum::samples {
namespace {

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// The message is copied before clearing, since libvips keeps one shared buffer that would
// otherwise carry old errors into the next message.
[[noreturn]] void throwVipsError() {
  const std::string message = vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error("libvips: " + message);
}

// Calls operation with the address for its output, expects 0 for success as libvips returns it,
// and takes ownership of the resulting reference.
template <typename Operation>
ImagePtr run(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) throwVipsError();
  return ImagePtr(out);
}

// Segments a to g of a seven-segment digit, one bit each (a = bit 0).
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

struct Box {
  int left, top, width, height;
};

// Lays the segments out relative to the cell, then fills those whose bit is set. In a 60x120 cell,
// bar is 12, upright 42 and across 36, so the lower uprights start at 66 and end at 108, where the
// bottom bar begins.
void drawDigit(VipsImage* canvas, int digit, Box cell, double* ink) {
  const int bar = cell.height / 10;
  const int upright = (cell.height - 3 * bar) / 2;
  const int across = cell.width - 2 * bar;
  const Box segments[7] = {
      {bar, 0, across, bar},                            // a: top
      {cell.width - bar, bar, bar, upright},            // b: upper right
      {cell.width - bar, 2 * bar + upright, bar, upright},  // c: lower right
      {bar, cell.height - bar, across, bar},            // d: bottom
      {0, 2 * bar + upright, bar, upright},             // e: lower left
      {0, bar, bar, upright},                           // f: upper left
      {bar, bar + upright, across, bar},                // g: middle
  };
  for (int i = 0; i < 7; ++i) {
    // Digit 1 is 0x06, bits 1 and 2, so only the two right uprights are drawn.
    if (!(kSegments[digit] & (1 << i))) continue;
    const Box& s = segments[i];
    if (vips_draw_rect(canvas, ink, 3, cell.left + s.left, cell.top + s.top, s.width, s.height, "fill", TRUE,
                       nullptr) != 0) {
      throwVipsError();
    }
  }
}

ImagePtr background(int number, int width, int height) {
  // Hues spread by the golden angle so that neighbouring numbers differ.
  const double hue = static_cast<double>((number * 137) % 360);
  double lch[3] = {45, 40, hue};
  const ImagePtr black = run([&](VipsImage** out) { return vips_black(out, width, height, "bands", 3, nullptr); });
  // Each band becomes 0 * 1 + its lch value, which turns the black image into one flat colour.
  const ImagePtr tinted = run([&](VipsImage** out) {
    double ones[3] = {1, 1, 1};
    return vips_linear(black.get(), out, ones, lch, 3, nullptr);
  });
  // Changes only the label, not the values, so that the conversion below reads the bands as
  // lightness, chroma and hue.
  const ImagePtr labeled = run([&](VipsImage** out) {
    return vips_copy(tinted.get(), out, "interpretation", VIPS_INTERPRETATION_LCH, nullptr);
  });
  const ImagePtr rgb =
      run([&](VipsImage** out) { return vips_colourspace(labeled.get(), out, VIPS_INTERPRETATION_sRGB, nullptr); });
  const ImagePtr bytes = run([&](VipsImage** out) { return vips_cast_uchar(rgb.get(), out, nullptr); });
  // Drawing works in place, on pixels in memory.
  VipsImage* pixels = vips_image_copy_memory(bytes.get());
  if (!pixels) throwVipsError();
  return ImagePtr(pixels);
}

// libvips writes the EXIF tags it is given as fields named after them.
void setExif(VipsImage* image, const ShotExif& shot) {
  const auto text = [image](const char* field, const std::string& value) {
    if (!value.empty()) vips_image_set_string(image, field, value.c_str());
  };
  const auto rational = [&text](const char* field, Rational value) {
    // A zero denominator means not given; otherwise the value is written as a fraction such as
    // 1/125.
    if (value.denominator) text(field, std::to_string(value.numerator) + '/' + std::to_string(value.denominator));
  };
  text("exif-ifd0-Make", shot.make);
  text("exif-ifd0-Model", shot.model);
  text("exif-ifd2-LensModel", shot.lens);
  text("exif-ifd2-DateTimeOriginal", shot.captureTime);
  rational("exif-ifd2-ExposureTime", shot.exposureTime);
  rational("exif-ifd2-FNumber", shot.fNumber);
  text("exif-ifd2-ISOSpeedRatings", shot.iso ? std::to_string(shot.iso) : "");
}

}  // namespace

std::string numberedJpeg(int number, int width, int height, double blur, const ShotExif& shot) {
  // A negative number would put a minus sign among the digits and index kSegments out of range.
  if (number < 0 || width < 8 || height < 8) throw std::invalid_argument("numberedJpeg: bad size or number");
  const ImagePtr canvas = background(number, width, height);
  const std::string digits = std::to_string(number);
  const int count = static_cast<int>(digits.size());
  // Cells of 1:2 with a third of a cell between them, as large as fits in
  // half the height and nine tenths of the width.
  int cellHeight = height / 2;
  int cellWidth = cellHeight / 2;
  // The digits and their gaps span (4 * count - 1) / 3 cell widths. For 12345 at 400x400, half the
  // height suggests cells 100 wide, but 360 * 3 / 19 allows 56, so the cells shrink to 56x112.
  const int fitWidth = width * 9 / 10 * 3 / (4 * count - 1);
  if (cellWidth > fitWidth) {
    cellWidth = fitWidth;
    cellHeight = 2 * cellWidth;
  }
  const int gap = cellWidth / 3;
  // Continuing that example, the gap is 18 and the total 352, so the first cell starts at 24.
  const int total = count * cellWidth + (count - 1) * gap;
  double ink[3] = {250, 250, 245};
  for (int i = 0; i < count; ++i) {
    const Box cell{(width - total) / 2 + i * (cellWidth + gap), (height - cellHeight) / 2, cellWidth, cellHeight};
    drawDigit(canvas.get(), digits[i] - '0', cell, ink);
  }
  const ImagePtr shown = blur > 0 ? run([&](VipsImage** out) {
    return vips_gaussblur(canvas.get(), out, blur, nullptr);
  }) : run([&](VipsImage** out) { return vips_copy(canvas.get(), out, nullptr); });
  // Set on the image that is saved, after the last operation on its pixels.
  setExif(shown.get(), shot);
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(shown.get(), &buffer, &length, "Q", 90, nullptr) != 0) throwVipsError();
  std::string bytes(static_cast<const char*>(buffer), length);
  // libvips allocated the buffer with GLib, so g_free releases it once the bytes are copied.
  g_free(buffer);
  return bytes;
}

}  // namespace lum::samples
