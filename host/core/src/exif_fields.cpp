#include "exif_fields.h"

#include <optional>

#include "photo_signals.h"
#include "text_trim.h"
#include "utf8.h"

namespace lum {
namespace {

constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr std::size_t kEntryBytes = 12;

enum Tag : std::uint16_t {
  kMake = 0x010F,
  kModel = 0x0110,
  kOrientation = 0x0112,
  kExposureTime = 0x829A,
  kFNumber = 0x829D,
  kExifPointer = 0x8769,
  kIsoSpeedRatings = 0x8827,
  kIsoSpeed = 0x8833,
  kDateTimeOriginal = 0x9003,
  kLensModel = 0xA434,
};

enum Type : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kIfd = 13 };

// A TIFF structure in either byte order; reads past its end answer nullopt.
class Tiff {
 public:
  explicit Tiff(std::string_view bytes) : bytes_(bytes), bigEndian_(bytes.substr(0, 2) == "MM") {}

  std::optional<std::uint32_t> Read(std::size_t at, std::size_t width) const {
    if (at > bytes_.size() || width > bytes_.size() - at) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes_[at + (bigEndian_ ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  // The entry of `tag` in the directory at `directory`, of `type`: where
  // its 12 bytes start.
  std::optional<std::size_t> Find(std::size_t directory, std::uint16_t tag, std::uint16_t type) const {
    const std::optional<std::uint32_t> count = Read(directory, 2);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const std::size_t entry = directory + 2 + i * kEntryBytes;
      const std::optional<std::uint32_t> found = Read(entry, 2);
      if (!found) return std::nullopt;
      if (*found == tag) return Read(entry + 2, 2) == type ? std::optional(entry) : std::nullopt;
    }
    return std::nullopt;
  }

  // An ASCII value as shown (exifText).
  std::string Text(std::size_t directory, std::uint16_t tag) const {
    const std::optional<std::size_t> entry = Find(directory, tag, kAscii);
    const std::optional<std::uint32_t> count = entry ? Read(*entry + 4, 4) : std::nullopt;
    if (!count) return "";
    // Four bytes or fewer sit in the entry itself.
    const std::optional<std::uint32_t> at = *count <= 4 ? std::optional<std::uint32_t>(*entry + 8) : Read(*entry + 8, 4);
    if (!at || *at > bytes_.size() || *count > bytes_.size() - *at) return "";
    return exifText(bytes_.substr(*at, *count));
  }

  // The first value of a SHORT or LONG entry.
  std::optional<std::uint32_t> Number(std::size_t directory, std::uint16_t tag) const {
    if (const std::optional<std::size_t> entry = Find(directory, tag, kShort)) return Read(*entry + 8, 2);
    if (const std::optional<std::size_t> entry = Find(directory, tag, kLong)) return Read(*entry + 8, 4);
    return std::nullopt;
  }

  // Where a sub-directory starts: a LONG, or the IFD type some writers use.
  std::optional<std::uint32_t> Pointer(std::size_t directory, std::uint16_t tag) const {
    if (const std::optional<std::size_t> entry = Find(directory, tag, kIfd)) return Read(*entry + 8, 4);
    return Number(directory, tag);
  }

  // An unsigned RATIONAL; 0 when absent or with a zero denominator.
  double Rational(std::size_t directory, std::uint16_t tag) const {
    const std::optional<std::size_t> entry = Find(directory, tag, kRational);
    const std::optional<std::uint32_t> at = entry ? Read(*entry + 8, 4) : std::nullopt;
    const std::optional<std::uint32_t> numerator = at ? Read(*at, 4) : std::nullopt;
    const std::optional<std::uint32_t> denominator = at ? Read(std::size_t{*at} + 4, 4) : std::nullopt;
    if (!numerator || !denominator || *denominator == 0) return 0;
    return static_cast<double>(*numerator) / *denominator;
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

// The sensitivity: the older tag, or the newer one where the older cannot
// hold the value (it stops at 65535).
std::uint32_t Iso(const Tiff& tiff, std::size_t exif) {
  const std::uint32_t old = tiff.Number(exif, kIsoSpeedRatings).value_or(0);
  return old != 0 && old != 0xFFFF ? old : tiff.Number(exif, kIsoSpeed).value_or(old);
}

}  // namespace

std::string exifText(std::string_view stored) {
  const std::string_view text = trimBlank(stored.substr(0, stored.find('\0')));
  return isValidUtf8(text) ? std::string(text) : "";
}

ExifFields readExifFields(std::string_view app1) {
  ExifFields fields;
  if (!app1.starts_with(kExifHeader)) return fields;
  const Tiff tiff(app1.substr(kExifHeader.size()));
  const std::optional<std::uint32_t> first = tiff.Read(4, 4);
  if (!first) return fields;
  fields.make = tiff.Text(*first, kMake);
  fields.model = tiff.Text(*first, kModel);
  const std::uint32_t orientation = tiff.Number(*first, kOrientation).value_or(0);
  fields.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
  const std::optional<std::uint32_t> exif = tiff.Pointer(*first, kExifPointer);
  if (!exif) return fields;
  fields.captureTime = captureTimeFromExif(tiff.Text(*exif, kDateTimeOriginal));
  fields.lens = tiff.Text(*exif, kLensModel);
  fields.exposureSeconds = tiff.Rational(*exif, kExposureTime);
  fields.fNumber = tiff.Rational(*exif, kFNumber);
  fields.iso = Iso(tiff, *exif);
  return fields;
}

}  // namespace lum
