#pragma once

#include <filesystem>

#include "command_dispatcher.h"
#include "config.h"
#include "session_roots.h"

namespace lum {

// The root of the host core: owns the configuration, the dispatcher and the
// session roots. Handlers are registered right after construction; after
// that the host serves calls on any number of threads.
class Host {
 public:
  // An empty `hostDir` means appSupportDir(). The directory is created when
  // possible and config.json is read from it; neither failure stops the host.
  explicit Host(std::filesystem::path hostDir);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  CommandDispatcher& dispatcher() { return dispatcher_; }
  SessionRoots& sessionRoots() { return sessionRoots_; }
  const Config& config() const { return config_; }
  // The configured cache directory, or defaultCacheDir() when none is set.
  std::filesystem::path cacheDir() const;
  bool saveConfig() const;

 private:
  // Destroyed in reverse: roots, dispatcher, configuration, directory.
  std::filesystem::path dir_;
  Config config_;
  CommandDispatcher dispatcher_;
  SessionRoots sessionRoots_;
};

}  // namespace lum
