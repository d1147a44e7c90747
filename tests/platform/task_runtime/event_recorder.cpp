/*
 * Keeps what an EventSink publishes as parsed JSON and lets a test block until a matching event is
 * there. The listener appends under the mutex and then wakes the waiters, which search the whole
 * list again, so an event published before the wait began is found too. The destructor takes the
 * listener off, since it captures the recorder.
 */
#include "event_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace lum::test {

EventRecorder::EventRecorder(EventSink& sink) : sink_(sink) {
  sink_.Listen([this](std::string_view, std::string_view payload) {
    Json event = Json::parse(payload, nullptr);
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    added_.notify_all();
  });
}

EventRecorder::~EventRecorder() { sink_.Listen(nullptr); }

Json EventRecorder::waitFor(const std::function<bool(const Json&)>& match) const {
  std::unique_lock lock(mutex_);
  Json found;
  const bool arrived = added_.wait_for(lock, std::chrono::seconds(60), [&] {
    // Runs with mutex_ held, so match must not call back into this recorder.
    const auto hit = std::find_if(events_.begin(), events_.end(), match);
    if (hit == events_.end()) return false;
    found = *hit;
    return true;
  });
  EXPECT_TRUE(arrived) << "the expected event never came";
  return found;
}

std::vector<Json> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::function<bool(const Json&)> fileEvent(const std::string& id, std::size_t index, const std::string& status) {
  return [=](const Json& event) {
    const Json& file = event["file"];
    return event["id"].asString() == id && file.isObject() && file["index"].asInt() == static_cast<int>(index) &&
           file["taskStatus"].asString() == status;
  };
}

}  // namespace lum::test
