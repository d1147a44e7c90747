/*
 * Loads the configuration at construction and then guards it with one mutex, handing out copies so
 * that callers hold no reference into it. Destruction stops the events before it runs the hooks.
 */
#include "host.h"

#include "paths.h"

namespace lum {
namespace {

constexpr char kConfigFileName[] = "config.json";

}  // namespace

Host::Host(std::filesystem::path hostDir)
    : dir_(hostDir.empty() ? appSupportDir() : std::move(hostDir)) {
  // A directory that cannot be created only means the defaults stay.
  ensureDir(dir_);
  config_ = loadConfig(dir_ / kConfigFileName);
}

Host::~Host() {
  events_->Listen(nullptr);
  for (auto hook = destroyHooks_.rbegin(); hook != destroyHooks_.rend(); ++hook) (*hook)();
}

Config Host::config() const {
  std::lock_guard lock(configMutex_);
  return config_;
}

std::filesystem::path Host::cacheDir() const {
  std::lock_guard lock(configMutex_);
  return config_.cacheDir.empty() ? defaultCacheDir() : std::filesystem::path(config_.cacheDir);
}

bool Host::saveConfig() const {
  std::lock_guard lock(configMutex_);
  return lum::saveConfig(dir_ / kConfigFileName, config_);
}

std::optional<Config> Host::updateConfig(const std::function<Config(Config)>& change) {
  std::lock_guard lock(configMutex_);
  // Runs with the mutex held, so `change` must not call config(), cacheDir() or another update on
  // this host: the mutex is not recursive.
  Config next = change(config_);
  if (!lum::saveConfig(dir_ / kConfigFileName, next)) return std::nullopt;
  // Assigned only after the file is written, so a failed save leaves memory unchanged.
  config_ = next;
  return next;
}

}  // namespace lum
