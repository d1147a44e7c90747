#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace lum::server {

// A misbehaviour for requests whose path starts with `match`; the zero
// values change nothing.
struct Fault {
  std::string match;
  int status = 0;            // answer this (with `body`) instead of the real answer
  std::string body;
  std::int64_t stallMs = 0;  // send nothing for this long first
  std::int64_t resetAfterBytes = -1;  // drop the connection after this many body bytes
  std::int64_t bytesPerSecond = 0;    // send the body no faster
  std::int64_t extraBytes = 0;        // this many more body bytes, sent chunked with no length
  std::int64_t headerBytes = 0;       // response headers of this many more bytes
  std::int64_t headerLineBytes = 1024;  // in lines of at most this many
  std::string contentType;            // the answer's Content-Type instead of its own
  std::int64_t times = -1;            // requests left to apply to; -1: all
};

// The fault switches of a test: a list of faults, the first matching one
// applying. Also where the server's waits (stalls, throttled bodies) sleep,
// so that stopping the server ends them at once. Any thread.
class FaultSwitches {
 public:
  // Adds the fault that `request` ({"match", "status", "body", "stallMs",
  // "resetAfterBytes", "bytesPerSecond", "extraBytes", "headerBytes",
  // "headerLineBytes", "contentType", "times"}) describes; false with
  // `error` set for a request without a "match" starting with "/", with an
  // unknown key, a value of the wrong kind or out of range.
  bool Add(const Json& request, std::string* error);
  // Removes every fault and ends the stalls under way: their requests are
  // answered as if unstalled.
  void Reset();

  // The first fault whose match starts `path`, counted as applied once; the
  // zero fault when none matches.
  Fault Take(std::string_view path);

  // Sleeps until `deadline` or a Reset; false when the switches were
  // stopped first.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline);
  // Ends every sleep, now and later.
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<Fault> faults_;  // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  std::uint64_t resets_ = 0;   // guarded by mutex_
};

}  // namespace lum::server
