/*
 * Finds the DateTimeOriginal text in an APP1 segment by walking its TIFF structure: first
 * directory, EXIF sub-directory, entry, then 19 bytes of text for captureTimeFromExif. Each step
 * yields an optional, and an empty one ends the walk with "". Offsets inside the structure count
 * from the TIFF header, so the reader is given the segment without its six-byte prefix.
 */
#include "exif_capture_time.h"

#include <cstdint>
#include <optional>

#include "photo_signals.h"

namespace lum {
namespace {

// The explicit length keeps the two NULs; a view made from the pointer alone would end after
// "Exif".
constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kAscii = 2;
constexpr std::size_t kEntryBytes = 12;

// A TIFF structure in either byte order; reads past its end answer nullopt.
class Tiff {
 public:
  explicit Tiff(std::string_view bytes) : bytes_(bytes), bigEndian_(bytes.substr(0, 2) == "MM") {}

  std::optional<std::uint32_t> Read(std::size_t at, std::size_t width) const {
    // Comparing with the bytes left, instead of adding `at` and `width`, cannot wrap around for a
    // huge offset.
    if (at > bytes_.size() || width > bytes_.size() - at) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Little-endian bytes are taken last to first, so one shift loop serves both orders: 2A 00
      // is read as 00, then 2A, giving 42.
      const auto byte = static_cast<std::uint8_t>(bytes_[at + (bigEndian_ ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  // The entry of `tag` in the directory at `directory`: where its 12 bytes start.
  std::optional<std::size_t> Find(std::size_t directory, std::uint16_t tag) const {
    const std::optional<std::uint32_t> count = Read(directory, 2);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
      // Entries follow the two-byte count: in a directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
      const std::size_t entry = directory + 2 + i * kEntryBytes;
      const std::optional<std::uint32_t> found = Read(entry, 2);
      if (!found) return std::nullopt;
      if (*found == tag) return entry;
    }
    return std::nullopt;
  }

  std::string_view Text(std::size_t at, std::size_t length) const {
    if (at > bytes_.size() || length > bytes_.size() - at) return {};
    return bytes_.substr(at, length);
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

}  // namespace

std::string exifCaptureTime(std::string_view app1) {
  if (!app1.starts_with(kExifHeader)) return "";
  const Tiff tiff(app1.substr(kExifHeader.size()));
  const std::optional<std::uint32_t> first = tiff.Read(4, 4);
  if (!first) return "";
  const std::optional<std::size_t> pointer = tiff.Find(*first, kExifPointer);
  const std::optional<std::uint32_t> exif = pointer ? tiff.Read(*pointer + 8, 4) : std::nullopt;
  const std::optional<std::size_t> entry = exif ? tiff.Find(*exif, kDateTimeOriginal) : std::nullopt;
  // An empty Read compares unequal to kAscii, so a truncated entry also ends here.
  if (!entry || tiff.Read(*entry + 2, 2) != kAscii) return "";
  const std::optional<std::uint32_t> count = tiff.Read(*entry + 4, 4);
  const std::optional<std::uint32_t> offset = tiff.Read(*entry + 8, 4);
  // Text longer than four bytes is stored elsewhere, so a count of at least 19 also means that the
  // value field holds an offset.
  if (!count || !offset || *count < 19) return "";
  return captureTimeFromExif(std::string(tiff.Text(*offset, 19)));
}

}  // namespace lum
