/*
 * Turns the command line and one environment value into start settings. Each argument is tested
 * against the exact flags, then the photo-server prefix, then the link check, and one that matches
 * none is skipped without an error.
 */
#include "launch_options.h"

#include "desktop/order_line_link.h"
#include "url_text.h"

namespace lum::mac {
namespace {

constexpr char kPhotoServerOption[] = "--photo-server=";

}  // namespace

LaunchOptions parseLaunchOptions(std::span<const std::string_view> arguments) {
  LaunchOptions options;
  for (const std::string_view argument : arguments) {
    if (argument == "--smoke") options.smoke = true;
    else if (argument == "--check-update") options.checkUpdate = true;
    else if (argument == "--crash-test") options.crashTest = true;
    else if (argument == "--dev") options.dev = true;
    else if (argument == "--automation") options.automation = true;
    else if (argument.starts_with(kPhotoServerOption)) {
      // The text after "=" is taken unchecked: "--photo-server=" alone gives an empty address, and
      // a repeated option replaces the earlier value.
      options.photoServer = argument.substr(std::string_view(kPhotoServerOption).size());
    } else if (isOrderLineLinkArgument(argument)) {
      options.link = argument;
    }
  }
  return options;
}

std::optional<std::string> devPageURL(const char* envValue, bool dev) {
  if (envValue && *envValue) {
    if (!parseUrl(envValue)) return std::nullopt;
    return std::string(envValue);
  }
  if (dev) return std::string(kDefaultDevURL);
  return std::nullopt;
}

}  // namespace lum::mac
