/*
 * Builds a small DNG in memory and writes it out in one go. Pixel data and directories are
 * appended to one growing byte string, and each append returns the offset that a later directory
 * stores. The order is therefore bottom up: image data, then the sub-IFDs and the Exif IFD that
 * point to it or hold values, then IFD0, and finally the header is patched to point to IFD0.
 */
#include "dng_writer.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lum::samples {
namespace {

enum TiffType : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// One directory field before layout. The count is in values of the type, not bytes: a rational has
// count 1 and 8 bytes of value.
struct Entry {
  std::uint16_t tag;
  TiffType type;
  std::uint32_t count;
  std::string value;  // little-endian bytes
};

// Appends the low bytes of value, lowest first, and drops what does not fit: 60000 (0xEA60) in 2
// bytes gives 60 EA.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Takes 32-bit values for the callers' convenience, but only the low 16 bits of each are stored.
Entry shorts(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
  Entry entry{tag, kShort, static_cast<std::uint32_t>(values.size()), {}};
  for (std::uint32_t v : values) putLittleEndian(entry.value, v, 2);
  return entry;
}

Entry longs(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
  Entry entry{tag, kLong, static_cast<std::uint32_t>(values.size()), {}};
  for (std::uint32_t v : values) putLittleEndian(entry.value, v, 4);
  return entry;
}

Entry bytes(std::uint16_t tag, std::initializer_list<std::uint8_t> values) {
  return {tag, kByte, static_cast<std::uint32_t>(values.size()), std::string(values.begin(), values.end())};
}

// TIFF counts the closing NUL as part of the text, so "Fixture" has count 8.
Entry ascii(std::uint16_t tag, const std::string& text) {
  return {tag, kAscii, static_cast<std::uint32_t>(text.size() + 1), text + '\0'};
}

Entry rational(std::uint16_t tag, Rational value) {
  Entry entry{tag, kRational, 1, {}};
  putLittleEndian(entry.value, value.numerator, 4);
  putLittleEndian(entry.value, value.denominator, 4);
  return entry;
}

// Appends blobs and IFDs to one little-endian TIFF image in memory.
class TiffBuilder {
 public:
  // The length is explicit because the literal contains NULs. Bytes 4 to 7, the offset of the
  // first IFD, stay zero until setFirstIfd.
  TiffBuilder() : bytes_("II*\0\0\0\0\0", 8) {}

  std::uint32_t appendBlob(const std::string& data) {
    // TIFF offsets must be even, so an odd length is padded first: after 11 bytes the blob starts
    // at 12, and 12 is returned.
    if (bytes_.size() % 2) bytes_ += '\0';
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_ += data;
    return offset;
  }

  std::uint32_t appendIfd(std::vector<Entry> entries) {
    // TIFF requires ascending tags, and sorting here lets callers list or add entries in any
    // order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (Entry& entry : entries) {
      // A field has room for 4 bytes. Longer values go out as blobs before the directory itself,
      // leaving their offset in the field: three shorts (6 bytes) move out, two (4 bytes) stay
      // inline.
      if (entry.value.size() > 4) {
        const std::uint32_t offset = appendBlob(entry.value);
        entry.value.clear();
        putLittleEndian(entry.value, offset, 4);
      }
      // Short inline values sit at the start of the field, with zeros after them.
      entry.value.resize(4, '\0');
    }
    std::string ifd;
    putLittleEndian(ifd, entries.size(), 2);
    for (const Entry& entry : entries) {
      putLittleEndian(ifd, entry.tag, 2);
      putLittleEndian(ifd, entry.type, 2);
      putLittleEndian(ifd, entry.count, 4);
      ifd += entry.value;
    }
    // A next-IFD offset of zero ends the chain; the other directories are reached through tags.
    putLittleEndian(ifd, 0, 4);
    return appendBlob(ifd);
  }

  void setFirstIfd(std::uint32_t offset) {
    std::string value;
    putLittleEndian(value, offset, 4);
    bytes_.replace(4, 4, value);
  }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string rawPixels(const DngFixture& fixture) {
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(fixture.rawWidth) * fixture.rawHeight * 2);
  for (int y = 0; y < fixture.rawHeight; ++y) {
    // Integer division gives an odd row to the dark half: of 5 rows, 2 are bright and 3 dark.
    const std::uint32_t level = y < fixture.rawHeight / 2 ? 60000 : 2000;
    for (int x = 0; x < fixture.rawWidth; ++x) putLittleEndian(pixels, level, 2);
  }
  return pixels;
}

// Stores the raw pixels as a single uncompressed strip, so rows per strip equals the height and
// the strip's byte count is the whole blob. The pixels go in first because the directory needs
// their offset.
std::uint32_t appendRawIfd(TiffBuilder& tiff, const DngFixture& fixture) {
  const std::string pixels = rawPixels(fixture);
  const std::uint32_t data = tiff.appendBlob(pixels);
  const auto width = static_cast<std::uint32_t>(fixture.rawWidth);
  const auto height = static_cast<std::uint32_t>(fixture.rawHeight);
  return tiff.appendIfd({
      longs(254, {0}), longs(256, {width}), longs(257, {height}), shorts(258, {16}), shorts(259, {1}),
      shorts(262, {32803}), longs(273, {data}), shorts(277, {1}), longs(278, {height}),
      longs(279, {static_cast<std::uint32_t>(pixels.size())}), shorts(284, {1}),
      shorts(33421, {2, 2}), bytes(33422, {0, 1, 1, 2}), longs(50717, {65535}),
  });
}

// Stores the JPEG unchanged as one strip. The dimensions come from the fixture and are not read
// from the JPEG, so the caller has to keep them in step with it.
std::uint32_t appendPreviewIfd(TiffBuilder& tiff, const DngFixture& fixture) {
  const std::uint32_t data = tiff.appendBlob(fixture.previewJpeg);
  const auto height = static_cast<std::uint32_t>(fixture.previewHeight);
  return tiff.appendIfd({
      longs(254, {1}), longs(256, {static_cast<std::uint32_t>(fixture.previewWidth)}), longs(257, {height}),
      shorts(258, {8, 8, 8}), shorts(259, {7}), shorts(262, {6}), longs(273, {data}), shorts(277, {3}),
      longs(278, {height}), longs(279, {static_cast<std::uint32_t>(fixture.previewJpeg.size())}),
      shorts(284, {1}),
  });
}

// The shot's Exif IFD; 0 when it has nothing for one.
std::uint32_t appendExifIfd(TiffBuilder& tiff, const ShotExif& shot) {
  std::vector<Entry> entries;
  // A zero denominator marks a rational as not given, so the tag is left out.
  if (shot.exposureTime.denominator) entries.push_back(rational(0x829A, shot.exposureTime));
  if (shot.fNumber.denominator) entries.push_back(rational(0x829D, shot.fNumber));
  if (shot.iso) entries.push_back(shorts(0x8827, {shot.iso}));
  if (!shot.captureTime.empty()) entries.push_back(ascii(0x9003, shot.captureTime));
  if (!shot.lens.empty()) entries.push_back(ascii(0xA434, shot.lens));
  // Zero can stand for "none" because the file header occupies offset 0, where no IFD can start.
  return entries.empty() ? 0 : tiff.appendIfd(std::move(entries));
}

}  // namespace

void writeDng(const std::filesystem::path& file, const DngFixture& fixture) {
  constexpr std::uint32_t kThumbWidth = 16;
  constexpr std::uint32_t kThumbHeight = 12;
  TiffBuilder tiff;
  const std::string thumbnail(kThumbWidth * kThumbHeight * 3, '\x80');
  const std::uint32_t thumbnailData = tiff.appendBlob(thumbnail);
  const std::uint32_t rawIfd = appendRawIfd(tiff, fixture);
  std::vector<std::uint32_t> subIfds{rawIfd};
  if (!fixture.previewJpeg.empty()) subIfds.push_back(appendPreviewIfd(tiff, fixture));
  // Built by hand because the number of sub-IFDs varies: one offset fits inline, while two take 8
  // bytes and are moved out by appendIfd.
  Entry subIfdEntry{330, kLong, static_cast<std::uint32_t>(subIfds.size()), {}};
  for (std::uint32_t offset : subIfds) putLittleEndian(subIfdEntry.value, offset, 4);
  const ShotExif& shot = fixture.shot;

  std::vector<Entry> ifd0 = {
      longs(254, {1}), longs(256, {kThumbWidth}), longs(257, {kThumbHeight}), shorts(258, {8, 8, 8}),
      shorts(259, {1}), shorts(262, {2}), ascii(271, shot.make.empty() ? "Lumtest" : shot.make),
      ascii(272, shot.model.empty() ? "Fixture" : shot.model),
      longs(273, {thumbnailData}), shorts(274, {static_cast<std::uint32_t>(fixture.orientation)}), shorts(277, {3}),
      longs(278, {kThumbHeight}), longs(279, {static_cast<std::uint32_t>(thumbnail.size())}), shorts(284, {1}),
      subIfdEntry, bytes(50706, {1, 4, 0, 0}), bytes(50707, {1, 1, 0, 0}), ascii(50708, "Lumtest Fixture"),
  };
  // Added after higher tags, which is fine because appendIfd sorts.
  if (const std::uint32_t exifIfd = appendExifIfd(tiff, shot)) ifd0.push_back(longs(0x8769, {exifIfd}));
  tiff.setFirstIfd(tiff.appendIfd(std::move(ifd0)));

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(tiff.bytes().data(), static_cast<std::streamsize>(tiff.bytes().size()));
  // A failed open also leaves the stream in a failed state, so this check reports it too.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace lum::samples
