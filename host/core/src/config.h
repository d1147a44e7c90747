#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "byte_units.h"

namespace lum {

// The host configuration as kept in config.json.
struct Config {
  std::string apiBase;  // the deployment's order-service base by default
  std::string photoServer;
  std::string cacheDir;  // empty: the default cache directory
  std::int64_t cacheLimitBytes = 20 * kGiB;

  Config();
};

// Takes the known members of a JSON object; anything unreadable or of the
// wrong kind, or a cacheDir holding NUL, leaves the default in place.
Config parseConfigJson(std::string_view text);
// A missing or unreadable file (a directory, a FIFO, a device) gives the
// defaults, without waiting.
Config loadConfig(const std::filesystem::path& file);
// Pretty text with indent 2 and a final line break.
std::string configToJson(const Config& config);
// Writes a temporary sibling and renames it over `file`; on failure the
// target keeps its old content.
bool saveConfig(const std::filesystem::path& file, const Config& config);

}  // namespace lum
