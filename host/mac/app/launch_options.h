#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lum::mac {

// The identity shared by every instance of the application.
inline constexpr char kApplicationId[] = "com.lumixi.selection";
inline constexpr char kProductName[] = "栗汐选片";
// The development server's page on this machine.
inline constexpr char kDefaultDevURL[] = "http://localhost:5173/selection.html";

// The command-line flags; each counts anywhere in the list, exact match.
struct LaunchOptions {
  bool smoke = false;        // "--smoke"
  bool checkUpdate = false;  // "--check-update"
  bool crashTest = false;    // "--crash-test"
  bool dev = false;          // "--dev"

  // Command-line runs skip the single-instance check.
  bool isCliMode() const { return smoke || checkUpdate || crashTest; }
};

// Reads the flags from the arguments after the program name.
LaunchOptions parseLaunchOptions(std::span<const std::string_view> arguments);

// The development page: `envValue` (LUM_DEV_URL) when set and not empty,
// provided it parses as a URL; else kDefaultDevURL with `dev`; else none.
// An unparsable value gives none even with `dev`.
std::optional<std::string> devPageURL(const char* envValue, bool dev);

}  // namespace lum::mac
