#pragma once

#include <string>

#include "imageio/vips_support.h"

namespace lum::mac {

// The *Thumbnail functions answer an upright 8-bit sRGB (or grey) image held
// in memory, no larger than `edge` x `edge` and never scaled up, or null when
// none can be made. `orientation` is an EXIF orientation (1 to 8) to apply.
// Everything here runs on any thread, after StartVips().

struct PixelSize {
  int width = 0;
  int height = 0;
  int longSide() const { return width > height ? width : height; }
};

// The pixel size of `image`.
PixelSize SizeOf(VipsImage* image);

// The size of `source` scaled to fit `edge` x `edge`, never larger.
PixelSize FitWithin(PixelSize source, int edge);

// The pixel size of the JPEG in `source`, from its header alone; false when
// `source` holds no readable JPEG.
bool ReadJpegSize(VipsSource* source, PixelSize* size);

// The JPEG in `source`, decoded at the smallest DCT scale (1/8 to 1) that
// still covers the target size, then resized. An `orientation` of 0 takes the
// file's own tag.
VipsImagePtr JpegThumbnail(VipsSource* source, int edge, int orientation);

// Any format libvips reads from `source` (its first page), turned upright by
// its own orientation tag.
VipsImagePtr SourceThumbnail(VipsSource* source, int edge);

// Interleaved 8-bit pixels with `bands` samples (1 grey, 3 RGB).
VipsImagePtr BitmapThumbnail(const unsigned char* pixels, PixelSize size, int bands, int edge, int orientation);

}  // namespace lum::mac
