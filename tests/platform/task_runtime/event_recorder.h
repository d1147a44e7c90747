#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "event_sink.h"
#include "json.h"

namespace lum::test {

// Listens to an EventSink for the life of the recorder and lets a test wait
// for the event it expects, without sleeping. Any thread.
class EventRecorder {
 public:
  explicit EventRecorder(EventSink& sink);
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // The first recorded event (parsed payload) for which `match` holds,
  // waiting up to 60 s for it; a test failure and null when none comes.
  Json waitFor(const std::function<bool(const Json&)>& match) const;
  // The payloads so far, in the order they were published.
  std::vector<Json> events() const;

 private:
  EventSink& sink_;
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Json> events_;  // guarded by mutex_
};

// Matches the event of task `id` about its file `index` in `status`.
std::function<bool(const Json&)> fileEvent(const std::string& id, std::size_t index, const std::string& status);

}  // namespace lum::test
