#pragma once

#include <filesystem>
#include <string>

#include "imageio/vips_support.h"

namespace lum::test {

// Test pictures made with libvips: the upper half white, the lower half
// black, so that a test can tell which way up an image came back.
mac::VipsImagePtr twoTonePicture(int width, int height);

// `upright` as a camera stores it when it writes `orientation` (EXIF 1-8):
// a viewer that honours the tag shows `upright` again.
mac::VipsImagePtr storedFor(VipsImage* upright, int orientation);

// Saves `image` in the format of the file's suffix (.jpg, .png, .tif), with
// an orientation tag unless `orientation` is 0.
void saveImage(VipsImage* image, const std::filesystem::path& file, int orientation = 0);
std::string jpegBytes(VipsImage* image, int orientation = 0);

// The JPEG of a "data:image/jpeg;base64," URL; null for anything else.
mac::VipsImagePtr decodeJpegDataUrl(const std::string& url);

enum class Side { Top, Bottom, Left, Right };
// Mean sample value (0-255) of the quarter of `image` along `side`.
double meanAlong(VipsImage* image, Side side);

}  // namespace lum::test
