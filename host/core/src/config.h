#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "byte_units.h"

namespace lum {

// The host configuration as kept in config.json. It is the one source of
// the page's connection and cache settings (host_settings.h); the tokens
// are not part of it.
struct Config {
  std::string apiBase;  // the deployment's order-service base by default
  std::string photoServer;
  std::string cacheDir;  // empty: the default cache directory
  std::int64_t cacheLimitBytes = 20 * kGiB;  // 0: no limit
  std::string tenantId;  // normalised: "1" when none was given
  int cacheRetentionDays = 0;  // 0: no age limit

  Config();
};

// Takes the known members of a JSON object; anything unreadable or of the
// wrong kind, a negative number, or a cacheDir holding NUL, leaves the
// default in place.
Config parseConfigJson(std::string_view text);
// A missing or unreadable file (a directory, a FIFO, a device) gives the
// defaults, without waiting.
Config loadConfig(const std::filesystem::path& file);
// Pretty text with indent 2 and a final line break; the members of older
// versions first, in their order.
std::string configToJson(const Config& config);
// Writes a temporary sibling and renames it over `file`; on failure the
// target keeps its old content.
bool saveConfig(const std::filesystem::path& file, const Config& config);

}  // namespace lum
