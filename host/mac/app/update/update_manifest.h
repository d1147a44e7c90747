#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lum::mac {

// The maker's description of the newest release.
struct LatestManifest {
  std::string version;
  std::string url;     // where the release can be obtained
  std::string sha256;  // carried, not checked: nothing is downloaded
  std::optional<std::string> notes;
};

// The manifest in `body`: a JSON object whose version, url and sha256 are
// strings and whose notes, when present, is a string or null. Other members
// are ignored. Nullopt for anything else.
std::optional<LatestManifest> parseLatestManifest(std::string_view body);

// Whether version `remote` is newer than `current`: both are split at "."
// (empty pieces dropped), each piece read as a signed 64-bit decimal (0 when
// it is anything else), missing pieces count as 0, and the first differing
// piece decides.
bool isNewer(std::string_view remote, std::string_view current);

// The three outcomes of an update check.
struct UpToDate {
  std::string current;
};
struct UpdateAvailable {
  LatestManifest manifest;
};
struct UpdateFailed {
  std::string message;
};
using UpdateCheckResult = std::variant<UpToDate, UpdateAvailable, UpdateFailed>;

inline constexpr char kInvalidManifestURL[] = "更新清单地址无效";
inline constexpr char kMalformedManifest[] = "更新清单格式不正确";

// The manifest address on the order service's host (a build setting).
std::string defaultManifestURL();

// The address to ask: `envValue` (LUM_UPDATE_MANIFEST_URL) whenever it is
// set, even when empty; else `userSetting`; else `defaultURL`. Nullopt when
// the text taken is empty or not an absolute URL.
std::optional<std::string> resolveManifestURL(const char* envValue,
                                              const std::optional<std::string>& userSetting,
                                              std::string_view defaultURL);

// How the manifest request ended.
struct ManifestResponse {
  std::optional<std::string> transportError;  // set when no HTTP answer came
  long status = 0;
  std::string body;
};

// The result a finished request gives against the running `current` version.
UpdateCheckResult decideUpdateResult(const ManifestResponse& response, std::string_view current);

// The texts of the alert that shows `result` to the user.
struct UpdateAlertText {
  std::string message;
  std::string informative;
};
UpdateAlertText updateAlertText(const UpdateCheckResult& result, std::string_view currentVersion);

// The one JSON line printed for "--check-update" (without the line feed).
std::string updateResultLine(const UpdateCheckResult& result);

}  // namespace lum::mac
