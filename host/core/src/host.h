#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "command_dispatcher.h"
#include "config.h"
#include "event_sink.h"
#include "session_roots.h"

namespace lum {

// The root of the host core: owns the configuration, the dispatcher, the
// session roots and the sink of its events. Handlers are registered right
// after construction; after that the host serves calls on any number of
// threads, and the configuration changes only through updateConfig.
class Host {
 public:
  // An empty `hostDir` means appSupportDir(). The directory is created when
  // possible and config.json is read from it; neither failure stops the host.
  explicit Host(std::filesystem::path hostDir);

  // Stops the events, then runs the hooks of atDestroy, newest first.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  CommandDispatcher& dispatcher() { return dispatcher_; }
  SessionRoots& sessionRoots() { return sessionRoots_; }
  Config config() const;
  // Shared with the work that outlives a call (background tasks); silent
  // once the host is gone.
  const std::shared_ptr<EventSink>& events() const { return events_; }
  // Runs `hook` when the host is destroyed, before its members go. Register
  // before the first call.
  void atDestroy(std::function<void()> hook) { destroyHooks_.push_back(std::move(hook)); }
  // The configured cache directory, or defaultCacheDir() when none is set.
  std::filesystem::path cacheDir() const;
  bool saveConfig() const;
  // Writes change(the held configuration) to config.json and holds it, as
  // one step against other updates. Empty, the old one still held, when
  // the file cannot be written.
  std::optional<Config> updateConfig(const std::function<Config(Config)>& change);

 private:
  // Destroyed in reverse: roots, dispatcher, configuration, directory.
  std::filesystem::path dir_;
  mutable std::mutex configMutex_;
  Config config_;
  CommandDispatcher dispatcher_;
  SessionRoots sessionRoots_;
  std::shared_ptr<EventSink> events_ = std::make_shared<EventSink>();
  std::vector<std::function<void()>> destroyHooks_;
};

}  // namespace lum
