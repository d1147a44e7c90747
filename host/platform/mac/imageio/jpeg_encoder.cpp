/*
 * Encodes a libvips image as JPEG in memory, with a separate check that the operation exists.
 */
#include "imageio/jpeg_encoder.h"

#include "imageio/vips_support.h"

namespace lum::mac {

bool JpegEncoderAvailable() { return vips_type_find("VipsOperation", "jpegsave_buffer") != 0; }

bool EncodeJpeg(VipsImage* image, std::string* bytes) {
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", 80, "strip", TRUE, nullptr) != 0) {
    ClearVipsError();
    return false;
  }
  bytes->assign(static_cast<const char*>(buffer), length);
  // libvips hands over a GLib buffer, so it is freed here after the copy.
  g_free(buffer);
  return true;
}

}  // namespace lum::mac
