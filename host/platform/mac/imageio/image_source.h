#pragma once

#include <memory>
#include <string>

#include "exif_fields.h"
#include "imageio/vips_support.h"

namespace lum::mac {

// What a photo file's header says: its EXIF fields and its size as shown
// upright.
struct PhotoHeader {
  ExifFields exif;
  int width = 0;
  int height = 0;
};

// An image file opened for a preview. Used by one thread at a time.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // An upright 8-bit image in memory that fits `edge` x `edge` and is never
  // scaled up (see thumbnail.h); null when none can be made.
  virtual VipsImagePtr MakeThumbnail(int edge) = 0;
  // The header, read without decoding a pixel; false when it cannot be read.
  virtual bool ReadHeader(PhotoHeader* out) = 0;
};

// Opens `path` by its content, whatever its name: camera RAW files with
// LibRaw, everything else libvips reads with libvips. Null when neither knows
// the file. Any thread, after StartVips().
std::unique_ptr<ImageSource> OpenImageSource(const std::string& path);

}  // namespace lum::mac
