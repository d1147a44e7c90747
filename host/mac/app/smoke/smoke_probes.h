#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lum::mac {

// A 1 x 1 RGBA PNG of 70 bytes that the probes serve, fetch and preview.
inline constexpr char kProbeImageBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
inline constexpr char kLocalLaneProbeFile[] = "smoke-probe.png";
inline constexpr char kBridgeProbeFile[] = "smoke-bridge-probe.png";
// A file outside every session root that the probes expect to be refused.
inline constexpr char kForbiddenPath[] = "/etc/hosts";

// "data:image/png;base64," and the probe image.
std::string probePngDataUrl();
// Writes the probe image to `file`; false when it cannot.
bool writeProbeImage(const std::filesystem::path& file);

// A named argument of a probe script.
struct ProbeArgument {
  std::string name;
  std::variant<std::string, bool> value;
};

// A script run in the page as the body of an async function whose named
// arguments are in scope; its awaited return value is the probe's result.
struct PageProbe {
  std::string body;
  std::vector<ProbeArgument> arguments;
};

// A self-contained script that answers, as JSON text, the page's title,
// readyState, href, origin, appHtmlLength, localStorageOk and bodyText.
std::string_view pageProbeScript();

// Finds and opens the navigation menu entry labelled `menuName`.
PageProbe navMenuProbe(const std::string& menuName);

// Fetches and loads `okUrl` (a granted file on lum://local/) and fetches
// `deniedUrl` (a refused one).
PageProbe localLaneProbe(const std::string& okUrl, const std::string& deniedUrl);

// What the bridge probe works on.
struct BridgeProbeInputs {
  std::string probePath;
  std::string cacheDir;
  bool openCacheRequested = false;
  bool pasteboardRequested = false;
};
// Calls the bridge's methods one after another and records each answer.
PageProbe bridgeProbe(const BridgeProbeInputs& inputs);

}  // namespace lum::mac
