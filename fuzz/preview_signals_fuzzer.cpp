// A preview as the photo server sends it, stored in the cache and read for
// the quality signals: any bytes are read or refused without a crash or a
// leak across the decoder's error jumps, the signals stay in their ranges,
// and the capture time is one well-formed text or none. The EXIF reader
// also takes the bytes as an APP1 segment of its own, and whatever it reads
// makes an answer of read_photo_details.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "exif_fields.h"
#include "imageio/photo_signals_reader.h"
#include "photo_details.h"
#include "photo_signals.h"

namespace {

void checkCaptureTime(const std::string& text) {
  if (!text.empty() && !lum::captureSeconds(text)) std::abort();
}

bool inUnitRange(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

// A fixed place, which scripts/fuzz.sh clears.
constexpr char kPreviewPath[] = "/tmp/lum-fuzz-preview.jpg";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const lum::ExifFields exif = lum::readExifFields(bytes);
  checkCaptureTime(exif.captureTime);
  std::string unreadable;
  lum::Json::parse(lum::photoDetailsJson(exif, 1, 1).dump(), &unreadable);
  if (!unreadable.empty()) std::abort();

  std::ofstream(kPreviewPath, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  lum::PhotoSignals signals;
  if (lum::mac::ReadPhotoSignals(kPreviewPath, &signals)) {
    if (!std::isfinite(signals.sharpness) || signals.sharpness < 0 || !std::isfinite(signals.sharpnessBest) ||
        !inUnitRange(signals.edgeSteepness) || !inUnitRange(signals.highlights) || !inUnitRange(signals.shadows) ||
        !inUnitRange(signals.meanLuma)) {
      std::abort();
    }
    checkCaptureTime(signals.captureTime);
  }
  return 0;
}
