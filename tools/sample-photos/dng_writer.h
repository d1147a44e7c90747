#pragma once

#include <filesystem>
#include <string>

#include "shot_exif.h"

namespace lum::samples {

// A minimal DNG as cameras lay it out: IFD0 holds a 16x12 RGB thumbnail and
// the DNG tags, its sub-IFDs the CFA raw image (16-bit RGGB, upper half
// bright, lower half dark) and, when given, a JPEG preview; the shot's EXIF,
// when given, in an Exif IFD (its make and model in IFD0).
struct DngFixture {
  int rawWidth = 96;
  int rawHeight = 64;
  // The TIFF Orientation tag, 1 to 8.
  int orientation = 1;
  // Empty: no preview sub-IFD.
  std::string previewJpeg;
  int previewWidth = 0;
  int previewHeight = 0;
  ShotExif shot;
};

// Writes `fixture` to `file`; throws std::runtime_error when it cannot.
void writeDng(const std::filesystem::path& file, const DngFixture& fixture);

}  // namespace lum::samples
