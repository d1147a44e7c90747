/*
 * Checks the reading of camera fields from Exif data and the texts made from them. ExifSegment
 * assembles a segment byte by byte from lists of entries, in either byte order, so the tests can
 * feed the reader well-formed, cut and odd input without image files. The fields it reads then
 * correspond to what the second half formats: camera name, shutter time, aperture and the JSON
 * answer. An unknown value is an empty text or 0 and is left out of that answer.
 */
#include "photo_details.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exif_fields.h"

namespace lum {
namespace {

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  std::vector<std::uint32_t> values;  // numbers, or a RATIONAL's two halves
  std::string text;                   // ASCII, without its NUL
};

// An APP1 segment: "Exif\0\0", then IFD0 with `ifd0` and a pointer to an
// Exif IFD with `exif`, values too long for an entry after each directory.
class ExifSegment {
 public:
  explicit ExifSegment(bool bigEndian) : bigEndian_(bigEndian) {}

  // Offsets in the data count from the byte order mark, not from "Exif", so tiff_ is built alone
  // and the six byte prefix is added at the end. Assigning tiff_ here starts each build afresh.
  std::string build(const std::vector<Entry>& ifd0, const std::vector<Entry>& exif) {
    // The explicit length of 4 keeps the NUL, at which a plain literal would end.
    tiff_ = bigEndian_ ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    // The first directory follows directly after the 8 byte header.
    put(8, 4);
    std::vector<Entry> first = ifd0;
    // The pointer to the Exif directory is written as 0 first, since its target is known only once
    // IFD0 and its long values are in place.
    first.push_back({0x8769, 4, {0}, ""});
    // Skips the 2 byte count, the entries before the pointer, and 8 bytes of tag, type and count.
    // With the three camera entries that is 8 + 2 + 36 + 8 = 54.
    const std::size_t pointerAt = directory(first) + 2 + (first.size() - 1) * 12 + 8;
    const std::size_t exifAt = directory(exif);
    for (int i = 0; i < 4; ++i) {
      // Overwrites the placeholder in the chosen byte order. For the camera entries IFD0 ends at
      // 84, so big-endian bytes 54 to 57 become 00 00 00 54 in hex.
      const int shift = 8 * (bigEndian_ ? 3 - i : i);
      tiff_[pointerAt + i] = static_cast<char>((exifAt >> shift) & 0xff);
    }
    return std::string("Exif\0\0", 6) + tiff_;
  }

 private:
  // Appends to `out` if given, otherwise to tiff_. The value 0x8769 at width 2 gives 87 69
  // big-endian and 69 87 little-endian.
  void put(std::uint32_t value, int width, std::string* out = nullptr) {
    std::string& to = out ? *out : tiff_;
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (bigEndian_ ? width - 1 - i : i);
      to.push_back(static_cast<char>((value >> shift) & 0xff));
    }
  }

  // Writes a directory of `entries` and their long values; where it starts.
  std::size_t directory(const std::vector<Entry>& entries) {
    const std::size_t at = tiff_.size();
    // Long values start after the count, 12 bytes per entry and the 4 byte link to a next
    // directory. Knowing this up front lets entries carry final offsets while `data` is still
    // being collected.
    std::size_t dataAt = at + 2 + entries.size() * 12 + 4;
    std::string data;
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& entry : entries) {
      std::string value;
      if (entry.type == 2) value = entry.text + '\0';
      for (const std::uint32_t number : entry.values) put(number, entry.type == 3 ? 2 : 4, &value);
      put(entry.tag, 2);
      put(entry.type, 2);
      // The count is in units of the type: text counts bytes including its NUL, so "Canon" is 6,
      // and a RATIONAL counts pairs, so {1, 250} is 1.
      put(static_cast<std::uint32_t>(entry.type == 2 ? value.size() : entry.type == 5 ? entry.values.size() / 2
                                                                                        : entry.values.size()),
          4);
      // Values of up to 4 bytes sit in the entry itself, left-aligned and padded. "DJI" with its
      // NUL just fits, "Canon" does not.
      if (value.size() <= 4) {
        value.resize(4, '\0');
        tiff_ += value;
      } else {
        put(static_cast<std::uint32_t>(dataAt + data.size()), 4);
        data += value;
      }
    }
    // A link of 0 says that no further directory follows.
    put(0, 4);
    tiff_ += data;
    return at;
  }

  bool bigEndian_;
  std::string tiff_;
};

// The model ends in blanks, which the reader is expected to trim.
const std::vector<Entry> kCameraIfd0 = {
    {0x010F, 2, {}, "Canon"}, {0x0110, 2, {}, "Canon EOS R5   "}, {0x0112, 3, {6}, ""}};
const std::vector<Entry> kShotExif = {
    {0x829A, 5, {1, 250}, ""},  {0x829D, 5, {28, 10}, ""}, {0x8827, 3, {400}, ""},
    {0x9003, 2, {}, "2026:12:18 07:12:30"}, {0xA434, 2, {}, "RF24-70mm F2.8 L IS USM"}};

TEST(ExifFields, EveryFieldInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    const ExifFields fields = readExifFields(ExifSegment(bigEndian).build(kCameraIfd0, kShotExif));
    EXPECT_EQ(fields.make, "Canon") << bigEndian;
    EXPECT_EQ(fields.model, "Canon EOS R5") << bigEndian;
    EXPECT_EQ(fields.orientation, 6) << bigEndian;
    EXPECT_EQ(fields.captureTime, "2026-12-18T07:12:30") << bigEndian;
    EXPECT_EQ(fields.lens, "RF24-70mm F2.8 L IS USM") << bigEndian;
    EXPECT_DOUBLE_EQ(fields.exposureSeconds, 0.004) << bigEndian;
    EXPECT_DOUBLE_EQ(fields.fNumber, 2.8) << bigEndian;
    EXPECT_EQ(fields.iso, 400u) << bigEndian;
  }
}

TEST(ExifFields, CutAnywhereItReadsNothingPastItsEnd) {
  const std::string segment = ExifSegment(false).build(kCameraIfd0, kShotExif);
  for (std::size_t length = 0; length < segment.size(); ++length) {
    // substr copies each prefix into a string of its own, so the cut is also the end of the data
    // the reader is given.
    const ExifFields fields = readExifFields(segment.substr(0, length));
    // What lies after the cut is never read, so the lens (stored last) is whole or absent.
    EXPECT_TRUE(fields.lens.empty() || length == segment.size()) << length;
  }
}

TEST(ExifFields, OddOrBrokenValuesAreLeftOut) {
  const struct {
    const char* what;
    std::vector<Entry> ifd0;
    std::vector<Entry> exif;
    const char* make;
    const char* model;
    std::uint32_t iso;
  } cases[] = {
      {"short texts in the entry itself", {{0x010F, 2, {}, "DJI"}, {0x0110, 2, {}, "FC"}}, {}, "DJI", "FC", 0},
      {"a zero denominator, a time that is none", {},
       {{0x829A, 5, {1, 0}, ""}, {0x9003, 2, {}, "not a time at all.."}}, "", "", 0},
      {"text that is not UTF-8, a value of another type", {{0x010F, 2, {}, "\xff\xfe"}, {0x0112, 5, {1, 1}, ""}},
       {}, "", "", 0},
      {"an ISO too large for the old tag", {}, {{0x8827, 3, {65535}, ""}, {0x8833, 4, {102400}, ""}}, "", "",
       102400},
      {"an orientation out of range", {{0x0112, 3, {9}, ""}}, {}, "", "", 0},
  };
  for (const auto& c : cases) {
    const ExifFields fields = readExifFields(ExifSegment(true).build(c.ifd0, c.exif));
    EXPECT_EQ(fields.make, c.make) << c.what;
    EXPECT_EQ(fields.model, c.model) << c.what;
    EXPECT_EQ(fields.captureTime, "") << c.what;
    EXPECT_EQ(fields.exposureSeconds, 0) << c.what;
    EXPECT_EQ(fields.iso, c.iso) << c.what;
    EXPECT_EQ(fields.orientation, 0) << c.what;
  }
  // A segment with another header is not Exif and gives empty fields.
  EXPECT_EQ(readExifFields("http://ns.adobe.com/xap/1.0/").make, "");
}

TEST(PhotoDetails, CameraNamesShutterTimesAndApertures) {
  const struct {
    const char* make;
    const char* model;
    const char* camera;
  } cameras[] = {
      {"Canon", "Canon EOS R5", "Canon EOS R5"},   {"NIKON CORPORATION", "NIKON Z 6", "NIKON Z 6"},
      {"SONY", "ILCE-7M3", "SONY ILCE-7M3"},        {"FUJIFILM", "X-T4", "FUJIFILM X-T4"},
      {"Leica", "Leicaflex", "Leica Leicaflex"},    {"", "X100V", "X100V"},
      {"Canon", "", "Canon"},
  };
  for (const auto& c : cameras) EXPECT_EQ(cameraName(c.make, c.model), c.camera) << c.make << '|' << c.model;

  const struct {
    double seconds;
    const char* text;
  } shutters[] = {
      {0.004, "1/250 s"}, {1.0 / 8000, "1/8000 s"}, {0.5, "1/2 s"}, {1.0 / 3, "1/3 s"}, {0.3, "0.3 s"},
      {0.8, "0.8 s"},     {1, "1 s"},               {2, "2 s"},     {2.5, "2.5 s"},    {0, ""},
      {-1, ""},
  };
  for (const auto& s : shutters) EXPECT_EQ(shutterText(s.seconds), s.text) << s.seconds;
  // LibRaw keeps exposure times as floats, a little off the fraction.
  EXPECT_EQ(shutterText(static_cast<float>(1.0 / 250)), "1/250 s");

  const struct {
    double fNumber;
    const char* text;
  } apertures[] = {{2.8, "f/2.8"}, {11, "f/11"}, {1.4, "f/1.4"}, {5.6, "f/5.6"}, {0, ""}};
  for (const auto& a : apertures) EXPECT_EQ(apertureText(a.fNumber), a.text) << a.fNumber;
}

TEST(PhotoDetails, AnswerHoldsOnlyWhatIsKnown) {
  ExifFields shot;
  shot.make = "SONY";
  shot.model = "ILCE-7M3";
  shot.exposureSeconds = 2;
  shot.fNumber = 8;
  shot.iso = 100;
  EXPECT_EQ(photoDetailsJson(shot, 6000, 4000).dump(),
            R"({"camera":"SONY ILCE-7M3","shutter":"2 s","aperture":"f/8","iso":100,"width":6000,"height":4000})");
  // Zero sizes count as unknown too, so default fields give an empty object.
  EXPECT_EQ(photoDetailsJson({}, 0, 0).dump(), "{}");
}

}  // namespace
}  // namespace lum
