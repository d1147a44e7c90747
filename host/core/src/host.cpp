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

std::filesystem::path Host::cacheDir() const {
  return config_.cacheDir.empty() ? defaultCacheDir() : std::filesystem::path(config_.cacheDir);
}

bool Host::saveConfig() const { return lum::saveConfig(dir_ / kConfigFileName, config_); }

}  // namespace lum
