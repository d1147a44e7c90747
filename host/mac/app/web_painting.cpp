/*
 * Looks for a GPU device node and, finding none, sets an environment variable for the web engine.
 */
#include "web_painting.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace lum::mac {

namespace {

constexpr char kCpuPaintingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool hasUsableDevice(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code error;
  // A folder that is missing or cannot be opened gives an end iterator here, so it counts as
  // holding no device.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().filename().string().starts_with(prefix) &&
        access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool hasUsableGpu(const std::filesystem::path& dev) {
  return hasUsableDevice(dev / "dri", "renderD") || hasUsableDevice(dev, "nvidia");
}

void chooseWebPainting(const std::filesystem::path& dev) {
  if (!hasUsableGpu(dev)) setenv(kCpuPaintingVariable, "1", /*overwrite=*/0);
}

}  // namespace lum::mac
