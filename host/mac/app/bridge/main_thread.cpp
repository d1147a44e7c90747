#include "bridge/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace lum::mac {
namespace {

// The tasks travel through a queue of our own rather than as the idle
// sources' data: its lock is one ThreadSanitizer sees, whereas GLib's locks
// (raw futexes in an uninstrumented library) are invisible to it.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
};

// Never destroyed: tasks left when the loop ends are not run, and nothing
// runs their destructors during exit. One for the tasks run as soon as the
// loop is free, one for those that wait a frame.
MainQueue& mainQueue() {
  static MainQueue* queue = new MainQueue();
  return *queue;
}

MainQueue& frameQueue() {
  static MainQueue* queue = new MainQueue();
  return *queue;
}

gboolean runOldestTask(gpointer queuePointer) {
  MainQueue& queue = *static_cast<MainQueue*>(queuePointer);
  std::function<void()> task;
  {
    const std::lock_guard lock(queue.mutex);
    task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
  }
  task();
  return G_SOURCE_REMOVE;
}

void enqueue(MainQueue& queue, std::function<void()> task) {
  const std::lock_guard lock(queue.mutex);
  queue.tasks.push_back(std::move(task));
}

}  // namespace

// One source per task, each running the oldest of its queue: the order of
// posting.
void postToMainThread(std::function<void()> task) {
  enqueue(mainQueue(), std::move(task));
  g_idle_add_full(G_PRIORITY_DEFAULT, runOldestTask, &mainQueue(), nullptr);
}

void postToMainThreadNextFrame(std::function<void()> task) {
  enqueue(frameQueue(), std::move(task));
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFrameMs, runOldestTask, &frameQueue(), nullptr);
}

}  // namespace lum::mac
