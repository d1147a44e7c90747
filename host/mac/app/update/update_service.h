#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "update/update_manifest.h"

namespace lum::mac {

// Asks the maker's update endpoint whether a newer version exists. It only
// informs: nothing is downloaded or installed.
class UpdateService {
 public:
  using Completion = std::function<void(const UpdateCheckResult&)>;

  static constexpr std::chrono::milliseconds kTimeout{10000};

  // Tests pass a shorter limit for the whole request.
  explicit UpdateService(std::chrono::milliseconds timeout = kTimeout) : timeout_(timeout) {}

  // LUM_UPDATE_MANIFEST_URL, then the per-user setting LUMUpdateManifestURL,
  // then defaultManifestURL(); nullopt when the one taken is unusable.
  static std::optional<std::string> manifestURL();
  // The application's own version, "0.0.0" when the build gave none.
  static std::string currentVersion();

  // Fetches the manifest (no cached answer) on a worker thread and calls
  // `completion` once on the main thread with the result. With an unusable
  // address it fails at once, on the calling thread. Several checks may run
  // at once; each is on its own.
  void check(Completion completion) const;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace lum::mac
