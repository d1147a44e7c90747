#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "photo_signals.h"

namespace lum::mac {

// Reads the quality signals of previews as they land, on a thread of its
// own at a lower priority, so that the download lanes never wait for the
// decoding: on a machine whose cores the downloads, the server and the
// network keep busy, the signals read in what is left.
class BackgroundSignals {
 public:
  using Store = std::function<void(std::size_t photo, PhotoSignals signals)>;

  // `store` gets each preview's signals, on the reader's thread.
  explicit BackgroundSignals(Store store);
  ~BackgroundSignals();
  BackgroundSignals(const BackgroundSignals&) = delete;
  BackgroundSignals& operator=(const BackgroundSignals&) = delete;

  // Queues the preview of `photo`; the thread starts with the first.
  void Add(std::size_t photo, std::filesystem::path preview);
  // Ends the thread once the preview in hand is read; what still waits is
  // left unread. Nothing is read after it.
  void Stop();

 private:
  void Run();

  const Store store_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::size_t, std::filesystem::path>> waiting_;  // guarded by mutex_
  bool stopping_ = false;                                              // guarded by mutex_
  std::thread thread_;  // started under mutex_, joined by Stop
};

}  // namespace lum::mac
