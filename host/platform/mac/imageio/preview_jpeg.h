#pragma once

#include <string>

namespace lum::mac {

// Sets `jpeg` to a preview of the image file at `path` (camera RAW files
// included): upright, no larger than `edge` x `edge`, never scaled up. On
// failure answers false and sets `reason` to the user's text (without the
// path). Starts libvips when needed. Any thread.
bool MakePreviewJpeg(const std::string& path, int edge, std::string* jpeg, std::string* reason);

}  // namespace lum::mac
