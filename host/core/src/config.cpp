/*
 * Converts the configuration between Config and JSON text, and loads or saves that text. Parsing
 * starts from the defaults and replaces one member at a time, so a bad value costs only its own
 * setting. configToJson writes just the members it names: a new setting needs a line there and in
 * parseConfigJson, or it is lost on the next save.
 */
#include "config.h"

#include "build_settings.h"
#include "replacing_file.h"
#include "json.h"
#include "paths.h"
#include "photo_task.h"
#include "regular_file.h"

namespace lum {

Config::Config() : apiBase(build::kDefaultApiBase), tenantId(normalizeTenantId("")) {}

Config parseConfigJson(std::string_view text) {
  Config config;
  const Json root = Json::parse(text, nullptr);
  if (!root.isObject()) return config;
  // An empty apiBase keeps the default, whereas an empty photoServer or cacheDir is taken as
  // given.
  if (const Json& apiBase = root["apiBase"]; apiBase.isString() && !apiBase.stringValue().empty()) {
    config.apiBase = apiBase.stringValue();
  }
  if (const Json& photoServer = root["photoServer"]; photoServer.isString()) {
    config.photoServer = photoServer.stringValue();
  }
  if (const Json& cacheDir = root["cacheDir"]; cacheDir.isString() && !hasNulByte(cacheDir.stringValue())) {
    config.cacheDir = cacheDir.stringValue();
  }
  // Zero passes, as it means no limit; -1 would leave the default 20 GiB.
  if (const Json& limit = root["cacheLimitBytes"]; limit.isNumber() && limit.asInt64() >= 0) {
    config.cacheLimitBytes = limit.asInt64();
  }
  if (const Json& tenantId = root["tenantId"]; tenantId.isString()) {
    config.tenantId = normalizeTenantId(tenantId.stringValue());
  }
  if (const Json& days = root["cacheRetentionDays"]; days.isNumber() && days.asInt() >= 0) {
    config.cacheRetentionDays = days.asInt();
  }
  return config;
}

Config loadConfig(const std::filesystem::path& file) {
  std::string text;  // stays empty when the file cannot be read
  readRegularFile(file, &text, nullptr);
  return parseConfigJson(text);
}

std::string configToJson(const Config& config) {
  Json root = Json::object();
  root.set("apiBase", Json(config.apiBase));
  root.set("photoServer", Json(config.photoServer));
  root.set("cacheDir", Json(config.cacheDir));
  root.set("cacheLimitBytes", Json(config.cacheLimitBytes));
  root.set("tenantId", Json(config.tenantId));
  root.set("cacheRetentionDays", Json(config.cacheRetentionDays));
  return root.dump(2, InvalidUtf8::Keep) + "\n";
}

bool saveConfig(const std::filesystem::path& file, const Config& config) {
  // A bare file name such as "config.json" has no parent path, so there is no folder to create.
  if (file.has_parent_path() && !ensureDir(file.parent_path())) return false;
  return replaceFileContents(file, configToJson(config));
}

}  // namespace lum
