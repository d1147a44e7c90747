/*
 * One mutex covers both replacing and running the listener, so a listener must not call Listen or
 * Publish on its own sink.
 */
#include "event_sink.h"

#include <utility>

namespace lum {

void EventSink::Listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void EventSink::Publish(std::string_view name, std::string_view payload) const {
  std::lock_guard lock(mutex_);
  if (listener_) listener_(name, payload);
}

}  // namespace lum
