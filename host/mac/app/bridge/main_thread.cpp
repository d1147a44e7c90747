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

// The tasks waiting when it starts, oldest first, each taken from the queue
// only as it runs: a task still waiting is always in the queue. Those posted
// meanwhile keep the source for the next turn of the loop.
gboolean runWaitingTasks(gpointer) {
  MainQueue& queue = mainQueue();
  std::size_t waiting = 0;
  {
    const std::lock_guard lock(queue.mutex);
    waiting = queue.tasks.size();
  }
  for (; waiting > 0; --waiting) {
    std::function<void()> task;
    {
      const std::lock_guard lock(queue.mutex);
      // A nested loop (a dialog a task runs) may have run the rest.
      if (queue.tasks.empty()) break;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    task();
  }
  const std::lock_guard lock(queue.mutex);
  return queue.tasks.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Whether the queue was empty before.
bool enqueue(MainQueue& queue, std::function<void()> task) {
  const std::lock_guard lock(queue.mutex);
  queue.tasks.push_back(std::move(task));
  return queue.tasks.size() == 1;
}

}  // namespace

// One source for all the tasks waiting, not one each: answers that land
// while the main thread is busy cost no wake-up of their own.
void postToMainThread(std::function<void()> task) {
  if (enqueue(mainQueue(), std::move(task))) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runWaitingTasks, nullptr, nullptr);
  }
}

void runOnMainThread(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    std::unique_lock lock(mainQueue().mutex);
    if (mainQueue().tasks.empty()) {
      lock.unlock();
      task();
      return;
    }
  }
  postToMainThread(std::move(task));
}

void postToMainThreadNextFrame(std::function<void()> task) {
  enqueue(frameQueue(), std::move(task));
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFrameMs, runOldestTask, &frameQueue(), nullptr);
}

}  // namespace lum::mac
