/*
 * Converts the window's saved state to and from JSON, reads and writes its file, and fits a saved
 * state to the monitors at hand. Reading rejects a damaged size or position as a whole instead of
 * repairing it, so a caller gets either a usable state or none. Fitting is a separate step on
 * plain rectangles, without GTK, and is meant to follow reading, since the monitors may have
 * changed in between.
 */
#include "desktop/window_state.h"

#include <algorithm>
#include <cmath>

#include "json.h"
#include "paths.h"
#include "regular_file.h"
#include "replacing_file.h"

namespace lum::mac {
namespace {

// X11 and GDK keep window coordinates and sizes in 16 bits.
constexpr int kCoordinateLimit = 32767;

// A fraction such as 800.5 is refused, and so is NaN, which is unequal to its own floor. The range
// test comes before the cast, so the int can hold the value.
std::optional<int> wholeNumber(const Json& value, int low, int high) {
  if (!value.isNumber()) return std::nullopt;
  const double number = value.asDouble();
  if (number != std::floor(number) || number < low || number > high) return std::nullopt;
  return static_cast<int>(number);
}

long long overlapArea(const ScreenRect& a, const ScreenRect& b) {
  // The nearer right edge minus the farther left edge. A window from 1900 to 2000 over an area
  // from 0 to 1920 shares 1920 - 1900 = 20.
  const long long width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Both sides must be positive: rectangles apart in both directions have two negative spans,
  // whose product would look like an overlap.
  return width > 0 && height > 0 ? width * height : 0;
}

// `areas` must not be empty. Only a larger overlap replaces the best, so the earlier area wins a
// tie and the first one wins when none overlaps.
const ScreenRect& areaOverlappedMost(const ScreenRect& window, std::span<const ScreenRect> areas) {
  const ScreenRect* best = &areas.front();
  long long bestOverlap = 0;
  for (const ScreenRect& area : areas) {
    const long long overlap = overlapArea(window, area);
    if (overlap > bestOverlap) {
      best = &area;
      bestOverlap = overlap;
    }
  }
  return *best;
}

// Within [low, high]; `low` wins when the range is empty.
int fitted(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

std::filesystem::path windowStatePath() { return lum::appSupportDir() / "window-state.json"; }

std::string windowStateJson(const WindowState& state) {
  Json json = Json::object();
  json.set("width", state.width);
  json.set("height", state.height);
  // An unknown position is left out instead of being written as 0, 0, which is a real place.
  if (state.position) {
    json.set("x", state.position->first);
    json.set("y", state.position->second);
  }
  json.set("maximized", state.maximized);
  json.set("fullscreen", state.fullscreen);
  return json.dump();
}

std::optional<WindowState> parseWindowState(std::string_view text) {
  std::string error;
  const Json json = Json::parse(text, &error);
  if (!json.isObject()) return std::nullopt;
  const auto width = wholeNumber(json["width"], 1, kCoordinateLimit);
  const auto height = wholeNumber(json["height"], 1, kCoordinateLimit);
  if (!width || !height) return std::nullopt;
  WindowState state;
  state.width = *width;
  state.height = *height;
  // Either key demands both, while a text with neither is a valid state without a position.
  if (json.has("x") || json.has("y")) {
    const auto x = wholeNumber(json["x"], -kCoordinateLimit, kCoordinateLimit);
    const auto y = wholeNumber(json["y"], -kCoordinateLimit, kCoordinateLimit);
    if (!x || !y) return std::nullopt;
    state.position = std::pair{*x, *y};
  }
  state.maximized = json["maximized"].asBool();
  state.fullscreen = json["fullscreen"].asBool();
  return state;
}

std::optional<WindowState> readWindowState(const std::filesystem::path& file) {
  std::string text;
  if (!readRegularFile(file, &text, nullptr)) return std::nullopt;
  return parseWindowState(text);
}

bool writeWindowState(const std::filesystem::path& file, const WindowState& state) {
  // Nothing is written when the folder cannot be made.
  return ensureDir(file.parent_path()) && replaceFileContents(file, windowStateJson(state));
}

WindowState placeOnScreen(WindowState saved, std::span<const ScreenRect> workAreas, int minimumWidth,
                          int minimumHeight) {
  if (workAreas.empty()) return saved;
  // The zeros for an absent position affect nothing: the area is then the first one and no
  // position is set below.
  const ScreenRect window{saved.position ? saved.position->first : 0,
                          saved.position ? saved.position->second : 0, saved.width, saved.height};
  const ScreenRect& area = saved.position ? areaOverlappedMost(window, workAreas) : workAreas.front();
  // The size goes first, because the room left for the position depends on it.
  saved.width = fitted(saved.width, minimumWidth, area.width);
  saved.height = fitted(saved.height, minimumHeight, area.height);
  if (saved.position) {
    // In an area from 0 to 1920, a window 800 wide saved at 1500 moves to 1920 - 800 = 1120. If
    // the minimum size exceeds the area, the left or top edge wins and the window reaches past the
    // other side.
    saved.position = std::pair{fitted(window.x, area.x, area.x + area.width - saved.width),
                               fitted(window.y, area.y, area.y + area.height - saved.height)};
  }
  return saved;
}

}  // namespace lum::mac
