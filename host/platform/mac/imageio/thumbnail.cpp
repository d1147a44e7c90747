#include "imageio/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lum::mac {
namespace {

VipsImagePtr Share(VipsImage* image) {
  g_object_ref(image);
  return VipsImagePtr(image);
}

// Computes the pixels now; an image already in memory is only shared.
VipsImagePtr InMemory(VipsImage* image) {
  VipsImage* copy = vips_image_copy_memory(image);
  if (!copy) ClearVipsError();
  return VipsImagePtr(copy);
}

int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// The JPEG decoder scales by 1/2, 1/4 or 1/8 almost for free while it
// decodes; take the smallest scale that still covers the target, so the
// resize after it only has a little left to do.
int DctShrink(PixelSize full, PixelSize target) {
  for (const int shrink : {8, 4, 2}) {
    if (CeilDiv(full.width, shrink) >= target.width && CeilDiv(full.height, shrink) >= target.height) {
      return shrink;
    }
  }
  return 1;
}

VipsImagePtr ResizeTo(VipsImage* image, PixelSize target) {
  const PixelSize size = SizeOf(image);
  if (size.width == target.width && size.height == target.height) return Share(image);
  const double hscale = static_cast<double>(target.width) / size.width;
  const double vscale = static_cast<double>(target.height) / size.height;
  return RunVips([&](VipsImage** out) { return vips_resize(image, out, hscale, "vscale", vscale, nullptr); });
}

// vips_autorot reads the orientation from the image's metadata, so the tag
// goes on a copy (metadata of a shared image must not change).
VipsImagePtr TurnUpright(VipsImage* image, int orientation) {
  if (orientation <= 1) return Share(image);
  const VipsImagePtr tagged = RunVips([&](VipsImage** out) { return vips_copy(image, out, nullptr); });
  if (!tagged) return nullptr;
  vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, orientation);
  return RunVips([&](VipsImage** out) { return vips_autorot(tagged.get(), out, nullptr); });
}

// CMYK, Lab or 16-bit images become what a browser shows as intended.
VipsImagePtr ToDisplayColours(VipsImage* image) {
  const VipsInterpretation interpretation = vips_image_guess_interpretation(image);
  if (interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_B_W) return Share(image);
  const bool grey = interpretation == VIPS_INTERPRETATION_GREY16;
  const VipsInterpretation target = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return RunVips([&](VipsImage** out) { return vips_colourspace(image, out, target, nullptr); });
}

// Decoding happens here, so a broken file fails now rather than while the
// thumbnail is encoded. Rotation and colour work on the small image only.
VipsImagePtr Finish(VipsImagePtr resized, int orientation) {
  if (!resized) return nullptr;
  const VipsImagePtr decoded = InMemory(resized.get());
  if (!decoded) return nullptr;
  const VipsImagePtr upright = TurnUpright(decoded.get(), orientation);
  if (!upright) return nullptr;
  const VipsImagePtr display = ToDisplayColours(upright.get());
  if (!display) return nullptr;
  return InMemory(display.get());
}

VipsImagePtr LoadJpeg(VipsSource* source, int shrink) {
  return RunVips([&](VipsImage** out) {
    return vips_jpegload_source(source, out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  });
}

}  // namespace

PixelSize SizeOf(VipsImage* image) { return {vips_image_get_width(image), vips_image_get_height(image)}; }

PixelSize FitWithin(PixelSize source, int edge) {
  const int longSide = source.longSide();
  if (longSide <= edge) return source;
  const auto scaled = [&](int side) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * edge / longSide)));
  };
  return source.width >= source.height ? PixelSize{edge, scaled(source.height)}
                                       : PixelSize{scaled(source.width), edge};
}

bool ReadJpegSize(VipsSource* source, PixelSize* size) {
  const VipsImagePtr header = LoadJpeg(source, 1);
  if (!header) return false;
  *size = SizeOf(header.get());
  return true;
}

VipsImagePtr JpegThumbnail(VipsSource* source, int edge, int orientation) {
  const VipsImagePtr header = LoadJpeg(source, 1);
  if (!header) return nullptr;
  const PixelSize full = SizeOf(header.get());
  if (orientation == 0) orientation = vips_image_get_orientation(header.get());
  const PixelSize target = FitWithin(full, edge);
  const VipsImagePtr loaded = LoadJpeg(source, DctShrink(full, target));
  if (!loaded) return nullptr;
  return Finish(ResizeTo(loaded.get(), target), orientation);
}

VipsImagePtr SourceThumbnail(VipsSource* source, int edge) {
  VipsImagePtr thumbnail = RunVips([&](VipsImage** out) {
    return vips_thumbnail_source(source, out, edge, "height", edge, "size", VIPS_SIZE_DOWN, nullptr);
  });
  return Finish(std::move(thumbnail), 1);
}

VipsImagePtr BitmapThumbnail(const unsigned char* pixels, PixelSize size, int bands, int edge, int orientation) {
  const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * bands;
  const VipsImagePtr raw(
      vips_image_new_from_memory_copy(pixels, bytes, size.width, size.height, bands, VIPS_FORMAT_UCHAR));
  if (!raw) {
    ClearVipsError();
    return nullptr;
  }
  const VipsInterpretation interpretation = bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  const VipsImagePtr bitmap =
      RunVips([&](VipsImage** out) { return vips_copy(raw.get(), out, "interpretation", interpretation, nullptr); });
  if (!bitmap) return nullptr;
  return Finish(ResizeTo(bitmap.get(), FitWithin(size, edge)), orientation);
}

}  // namespace lum::mac
