#pragma once

#include <string>
#include <string_view>

namespace lum {

// The capture time ("YYYY-MM-DDTHH:MM:SS") in a JPEG's APP1 segment: EXIF's
// DateTimeOriginal, or "" when the segment holds none. The segment comes
// from outside: every offset is checked before it is followed.
std::string exifCaptureTime(std::string_view app1);

}  // namespace lum
