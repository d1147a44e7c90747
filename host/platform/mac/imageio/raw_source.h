#pragma once

#include <memory>
#include <string>

#include "imageio/image_source.h"

namespace lum::mac {

// `path` opened with LibRaw, or null when LibRaw does not take it for a
// camera RAW file. Its thumbnail comes from the largest embedded preview,
// turned upright by the RAW's own orientation (whatever tag the preview
// carries); when there is none at least as large as the requested edge or a
// half-size decode, the raw data is decoded at half size. Any thread.
std::unique_ptr<ImageSource> OpenRawSource(const std::string& path);

}  // namespace lum::mac
