#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lum::mac {

// The identity shared by every instance of the application.
inline constexpr char kApplicationId[] = "com.lumixi.selection";
inline constexpr char kProductName[] = "栗汐选片";
// The browser name a WebDriver session sees ("browserName" capability).
inline constexpr char kAutomationBrowserName[] = "lum-selection";
// The development server's page on this machine.
inline constexpr char kDefaultDevURL[] = "http://localhost:5173/selection.html";

// The command-line flags; each counts anywhere in the list, exact match.
struct LaunchOptions {
  bool smoke = false;        // "--smoke"
  bool checkUpdate = false;  // "--check-update"
  bool crashTest = false;    // "--crash-test"
  bool dev = false;          // "--dev"
  // "--automation": a WebDriver session may drive the window (WebKitWebDriver
  // starts the application with it). Off unless given.
  bool automation = false;
  // "--photo-server=URL": the photo-server address the page starts with.
  std::string photoServer;
  // The last argument in the application's own scheme (a link that opens an
  // order line, desktop/order_line_link.h), unchecked; empty when none.
  std::string link;

  // Command-line and automated runs skip the single-instance check: each
  // runs as a process of its own beside any interactive instance.
  bool isCliMode() const { return smoke || checkUpdate || crashTest || automation; }
};

// Reads the flags from the arguments after the program name.
LaunchOptions parseLaunchOptions(std::span<const std::string_view> arguments);

// The development page: `envValue` (LUM_DEV_URL) when set and not empty,
// provided it parses as a URL; else kDefaultDevURL with `dev`; else none.
// An unparsable value gives none even with `dev`.
std::optional<std::string> devPageURL(const char* envValue, bool dev);

}  // namespace lum::mac
