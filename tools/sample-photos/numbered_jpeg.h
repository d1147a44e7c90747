#pragma once

#include <string>

namespace lum::samples {

// A `width` x `height` JPEG showing `number` (0 or more) in large digits on
// a background whose colour follows the number, so that photos tell apart
// at a glance even as thumbnails. libvips must be started (vips_init) by the
// caller. Throws std::runtime_error when libvips fails.
std::string numberedJpeg(int number, int width, int height);

}  // namespace lum::samples
