#pragma once

#include <vips/vips.h>

#include <string>

namespace lum::mac {

// True when this libvips build can write JPEG. Any thread, after StartVips().
bool JpegEncoderAvailable();

// Sets `bytes` to `image` as a JPEG of quality 80 without metadata; false
// when encoding fails. Any thread, after StartVips().
bool EncodeJpeg(VipsImage* image, std::string* bytes);

}  // namespace lum::mac
