/*
 * Turns EXIF values into short display strings and gathers them in one JSON object. The formatters
 * answer an empty string for a value that is absent or unusable, and photoDetailsJson relies on
 * this: it drops empty strings, so an unknown detail gets no key.
 */
#include "photo_details.h"

#include <charconv>
#include <cmath>

namespace lum {
namespace {

// Ignores ASCII case and needs a space or the end after the word, so "Canonet" does not begin with
// "Canon".
bool startsWithWord(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(word[i])) return false;
  }
  return text.size() == word.size() || text[word.size()] == ' ';
}

// `value` with one decimal, without a trailing ".0", whatever the locale.
std::string oneDecimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  std::string_view written(text, error == std::errc() ? static_cast<std::size_t>(end - text) : 0);
  if (written.ends_with(".0")) written.remove_suffix(2);
  return std::string(written);
}

}  // namespace

std::string cameraName(std::string_view make, std::string_view model) {
  if (make.empty()) return std::string(model);
  if (model.empty()) return std::string(make);
  // A make without a space is taken whole, since find then returns npos.
  const std::string_view makeWord = make.substr(0, make.find(' '));
  if (startsWithWord(model, make) || startsWithWord(model, makeWord)) return std::string(model);
  return std::string(make) + ' ' + std::string(model);
}

std::string shutterText(double seconds) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(seconds > 0) || !std::isfinite(seconds)) return "";
  if (seconds >= 1) return oneDecimal(seconds) + " s";
  // Fractions are whole below a tenth of a second; above it a time that is
  // no fraction of one (0.3 s) is shown as the decimal the camera showed.
  const double per = 1 / seconds;
  const double whole = std::round(per);
  // 0.004 gives per = 250 and "1/250 s". For 0.3, per is 3.33, and its distance of 0.33 from 3
  // exceeds the 5% margin of 0.17, so it stays "0.3 s".
  if (per >= 10 || std::abs(per - whole) < 0.05 * per) return "1/" + oneDecimal(whole) + " s";
  return oneDecimal(seconds) + " s";
}

std::string apertureText(double fNumber) {
  if (!(fNumber > 0) || !std::isfinite(fNumber)) return "";
  return "f/" + oneDecimal(fNumber);
}

Json photoDetailsJson(const ExifFields& exif, int width, int height) {
  Json details = Json::object();
  const auto text = [&details](const char* key, std::string value) {
    if (!value.empty()) details.set(key, Json(std::move(value)));
  };
  text("captureTime", exif.captureTime);
  text("camera", cameraName(exif.make, exif.model));
  text("lens", exif.lens);
  text("shutter", shutterText(exif.exposureSeconds));
  text("aperture", apertureText(exif.fNumber));
  if (exif.iso > 0) details.set("iso", Json(exif.iso));
  // One dimension alone is of no use, so both are set or neither.
  if (width > 0 && height > 0) {
    details.set("width", Json(width));
    details.set("height", Json(height));
  }
  return details;
}

}  // namespace lum
