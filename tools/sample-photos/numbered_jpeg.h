#pragma once

#include <string>

#include "shot_exif.h"

namespace lum::samples {

// A `width` x `height` JPEG showing `number` (0 or more) in large digits on
// a background whose colour follows the number, so that photos tell apart
// at a glance even as thumbnails; `blur` > 0 blurs it by a Gaussian of that
// sigma in pixels, as a frame out of focus; `shot` goes into its EXIF.
// libvips must be started (vips_init) by the caller. Throws
// std::runtime_error when libvips fails.
std::string numberedJpeg(int number, int width, int height, double blur = 0, const ShotExif& shot = {});

}  // namespace lum::samples
