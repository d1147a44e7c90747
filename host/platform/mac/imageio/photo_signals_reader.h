#pragma once

#include <filesystem>

#include "photo_signals.h"

namespace lum::mac {

// The signals of a JPEG file (a cached preview), decoded in grey at 640 to
// 1,280 px wide (the decoder shrinks while it decodes), with the capture
// time from its EXIF when it carries one. False when the file is no JPEG
// the decoder reads. Any thread.
bool ReadPhotoSignals(const std::filesystem::path& file, PhotoSignals* out);

}  // namespace lum::mac
