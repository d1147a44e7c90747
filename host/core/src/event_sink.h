#pragma once

#include <functional>
#include <mutex>
#include <string_view>

namespace lum {

// Where the core's events go: one listener (the shell, which pushes them to
// the page) or none. Any thread.
class EventSink {
 public:
  using Listener = std::function<void(std::string_view name, std::string_view payload)>;

  // Replaces the listener; an empty one drops events from now on. Once this
  // returns, the previous listener is not running and is never called again.
  void Listen(Listener listener);

  // Calls the listener, one event at a time, with `payload` (JSON text) valid
  // only during the call; does nothing without a listener.
  void Publish(std::string_view name, std::string_view payload) const;

 private:
  // Held while the listener runs, so Listen can retire it safely.
  mutable std::mutex mutex_;
  Listener listener_;  // guarded by mutex_
};

}  // namespace lum
