/*
 * One lazily started thread takes queued previews in order, reads each outside the lock and hands
 * the result to the store callback. The queue, the stop flag and the thread handle share one
 * mutex, so an Add racing with Stop either starts a thread that Stop joins or does nothing.
 */
#include "cache/background_signals.h"

#include <sys/resource.h>
#include <unistd.h>

#include "imageio/photo_signals_reader.h"

namespace lum::mac {
namespace {

// Below the download lanes and the application's own threads.
constexpr int kNiceness = 10;

}  // namespace

BackgroundSignals::BackgroundSignals(Store store) : store_(std::move(store)) {}

BackgroundSignals::~BackgroundSignals() { Stop(); }

void BackgroundSignals::Add(std::size_t photo, std::filesystem::path preview) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    waiting_.emplace_back(photo, std::move(preview));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void BackgroundSignals::Stop() {
  std::thread reader;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    // Moved out under the lock but joined outside it, since Run needs the mutex to see the flag; a
    // second Stop finds nothing to join.
    reader = std::move(thread_);
  }
  wake_.notify_one();
  if (reader.joinable()) reader.join();
}

void BackgroundSignals::Run() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceness);
  for (;;) {
    std::pair<std::size_t, std::filesystem::path> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    PhotoSignals signals;
    // A preview that cannot be read yields no call; the callback runs unlocked, so it may take a
    // lock of its own.
    if (ReadPhotoSignals(next.second, &signals)) store_(next.first, std::move(signals));
  }
}

}  // namespace lum::mac
