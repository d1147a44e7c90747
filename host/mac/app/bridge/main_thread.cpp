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
// runs their destructors during exit.
MainQueue& mainQueue() {
  static MainQueue* queue = new MainQueue();
  return *queue;
}

gboolean runOldestTask(gpointer) {
  MainQueue& queue = mainQueue();
  std::function<void()> task;
  {
    const std::lock_guard lock(queue.mutex);
    task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
  }
  task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void postToMainThread(std::function<void()> task) {
  MainQueue& queue = mainQueue();
  {
    const std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(task));
  }
  // One idle source per task, each running the oldest: the order of posting.
  g_idle_add_full(G_PRIORITY_DEFAULT, runOldestTask, nullptr, nullptr);
}

}  // namespace lum::mac
