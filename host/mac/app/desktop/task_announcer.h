#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string_view>

namespace lum::mac {

// Tells the desktop how the background tasks go: the running tasks' count
// and progress on the application's icon in the dock or taskbar, and a
// notification when a cache or export task ends while the window is not
// the active one, or whenever one fails. Main thread, except hostEvent.
class TaskAnnouncer {
 public:
  // The application and the window are borrowed and must outlive the
  // announcer. Without a session bus the icon shows nothing.
  TaskAnnouncer(GApplication* application, GtkWindow* window);
  // Clears the icon's progress and count.
  ~TaskAnnouncer();
  TaskAnnouncer(const TaskAnnouncer&) = delete;
  TaskAnnouncer& operator=(const TaskAnnouncer&) = delete;

  // One of the host's events (only "task" events count). Any thread.
  void hostEvent(std::string_view name, std::string_view payload);

 private:
  struct State;
  // Shared with the events on their way to the main thread, which drop
  // themselves once the announcer is gone.
  std::shared_ptr<State> state_;
};

}  // namespace lum::mac
