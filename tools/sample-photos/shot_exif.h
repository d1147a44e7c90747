#pragma once

#include <cstdint>
#include <string>

namespace lum::samples {

// An EXIF RATIONAL; a zero denominator leaves the value out.
struct Rational {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// What a camera writes of one shot into its files' EXIF. Empty members
// (and a zero ISO) are left out of the file.
struct ShotExif {
  std::string make;
  std::string model;
  std::string lens;
  std::string captureTime;  // as EXIF writes it: "2026:12:18 07:12:30"
  Rational exposureTime;    // seconds
  Rational fNumber;
  std::uint32_t iso = 0;
};

}  // namespace lum::samples
