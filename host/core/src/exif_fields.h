#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lum {

// What a photo's EXIF says of its taking; a member the segment does not
// hold stays empty or 0. Texts are UTF-8 without their padding.
struct ExifFields {
  std::string captureTime;  // DateTimeOriginal, "YYYY-MM-DDTHH:MM:SS"
  std::string make;
  std::string model;
  std::string lens;
  double exposureSeconds = 0;
  double fNumber = 0;
  std::uint32_t iso = 0;
  int orientation = 0;  // 1 to 8
};

// A text field as stored (up to its first NUL, with padding) as it is
// shown: trimmed, and "" when it is not UTF-8.
std::string exifText(std::string_view stored);

// The fields in a JPEG's APP1 segment ("Exif\0\0" and a TIFF structure,
// as libvips keeps it in "exif-data"). The segment comes from outside:
// every offset is checked before it is followed.
ExifFields readExifFields(std::string_view app1);

}  // namespace lum
