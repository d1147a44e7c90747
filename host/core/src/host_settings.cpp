/*
 * Translates between the Config and the settings object that the page reads and writes. Reading
 * and saving share the same normalising helpers, and a save answers with the configuration that
 * updateConfig stored, not with what the page sent.
 */
#include "host_settings.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "build_settings.h"
#include "host.h"
#include "photo_task.h"
#include "text_trim.h"

namespace lum {
namespace {

constexpr std::int64_t kBytesPerGiB = static_cast<std::int64_t>(kGiB);

// A blank address means no server has been chosen yet, which the page
// must see as such rather than as the host's fallback address.
std::string savedServerUrl(std::string_view url) {
  return trimBlank(url).empty() ? std::string() : normalizeServerUrl(url);
}

std::string savedApiBase(std::string_view base) {
  const std::string_view trimmed = trimBlank(base);
  return trimmed.empty() ? std::string(build::kDefaultApiBase) : std::string(trimmed);
}

// A part of a GiB still counts as one: a limit never reads as "none".
int wholeGiB(std::int64_t bytes) {
  // Rounds up without adding to `bytes` first, which could overflow: 1 byte gives 0 + 1 = 1, and
  // exactly 2 GiB gives 2 + 0 = 2.
  const std::int64_t gib = bytes / kBytesPerGiB + (bytes % kBytesPerGiB != 0 ? 1 : 0);
  return static_cast<int>(std::min<std::int64_t>(gib, std::numeric_limits<int>::max()));
}

// Whole, from 0; other kinds read as absent.
bool readLimit(const Json& value, int* limit) {
  // On false `limit` is untouched, so a caller passing a config field keeps its old value.
  // Negative numbers become 0.
  if (!value.isNumber()) return false;
  *limit = std::max(0, value.asInt());
  return true;
}

Json settingsObject(const Config& config) {
  Json settings = Json::object();
  settings.set("serverUrl", Json(savedServerUrl(config.photoServer)));
  settings.set("apiBase", Json(config.apiBase));
  settings.set("tenantId", Json(config.tenantId));
  settings.set("cacheMaxSizeGb", Json(wholeGiB(config.cacheLimitBytes)));
  settings.set("cacheRetentionDays", Json(config.cacheRetentionDays));
  return settings;
}

}  // namespace

Json hostSettingsJson(const Config& config) {
  Json settings = settingsObject(config);
  const Json defaults = settingsObject(Config());
  Json atDefault = Json::array();
  for (const auto& [name, value] : settings.members()) {
    // Both sides went through settingsObject, so normalised forms are compared; comparing their
    // JSON text covers strings and numbers alike.
    if (value.dump() == defaults[name].dump()) atDefault.push(Json(name));
  }
  // Added after the loop, because a new member could invalidate the iteration over members().
  settings.set("atDefault", std::move(atDefault));
  return settings;
}

Config withHostSettings(Config config, const Json& settings) {
  if (const Json& url = settings["serverUrl"]; url.isString()) config.photoServer = savedServerUrl(url.stringValue());
  if (const Json& base = settings["apiBase"]; base.isString()) config.apiBase = savedApiBase(base.stringValue());
  if (const Json& tenant = settings["tenantId"]; tenant.isString()) {
    config.tenantId = normalizeTenantId(tenant.stringValue());
  }
  // The constant is 64 bits wide, so the product is too; in 32 bits, a few GiB would already
  // overflow.
  if (int gib = 0; readLimit(settings["cacheMaxSizeGb"], &gib)) config.cacheLimitBytes = gib * kBytesPerGiB;
  readLimit(settings["cacheRetentionDays"], &config.cacheRetentionDays);
  return config;
}

void registerHostSettings(Host& host) {
  // Capturing the host by reference works because the dispatcher holding the handler is its own
  // member.
  host.dispatcher().Register("get_host_settings", [&host](const Json&) { return hostSettingsJson(host.config()); });
  host.dispatcher().Register("save_host_settings", [&host](const Json& params) {
    const std::optional<Config> saved =
        host.updateConfig([&params](Config config) { return withHostSettings(std::move(config), params["settings"]); });
    // An empty result means the old configuration is still in force; throwing keeps the page from
    // taking the save as done.
    if (!saved) throw std::runtime_error("设置没有保存：无法写入 config.json");
    return hostSettingsJson(*saved);
  });
}

}  // namespace lum
