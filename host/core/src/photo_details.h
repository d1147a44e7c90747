#pragma once

#include <string>
#include <string_view>

#include "exif_fields.h"
#include "json.h"

namespace lum {

// The camera as a person names it: the model, after the make unless the
// model already begins with it (or with its first word: "NIKON CORPORATION"
// and "NIKON Z 6" are "NIKON Z 6").
std::string cameraName(std::string_view make, std::string_view model);

// An exposure time as cameras show it: "1/250 s", "0.3 s", "2 s"; "" for none.
std::string shutterText(double seconds);

// An aperture: "f/2.8", "f/11"; "" for none.
std::string apertureText(double fNumber);

// read_photo_details' answer: {captureTime, camera, lens, shutter, aperture,
// iso, width, height}, each member only when known. `width` and `height`
// are those of the photo shown upright.
Json photoDetailsJson(const ExifFields& exif, int width, int height);

}  // namespace lum
