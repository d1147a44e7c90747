/*
 * Carries task events from any thread to the main thread and shows them on the desktop. An event
 * is parsed where it arrives, then posted with a weak reference to the shared state. There the
 * board takes the task, the throttle decides whether the icon's entry goes out now or by a
 * one-shot timer, and a newly ended task may raise a notification. The board, throttle, timer and
 * set of ended ids are touched on the main thread only, so they need no lock.
 */
#include "desktop/task_announcer.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "bridge/main_thread.h"
#include "desktop/launcher_progress.h"
#include "desktop/launcher_signal.h"
#include "desktop/task_outcome.h"
#include "launch_options.h"
#include "task_record.h"

namespace lum::mac {
namespace {

// Docks redraw the bar far less often than a busy cache changes it.
constexpr std::chrono::milliseconds kLauncherInterval{250};

std::string desktopFileId() { return std::string(kApplicationId) + ".desktop"; }

void notifyEnded(GApplication* application, const PhotoTask& task) {
  GNotification* notification = newTaskNotification(task);
  g_application_send_notification(application, taskNotificationId(task).c_str(), notification);
  // Sending does not take over the caller's reference, so it is released here.
  g_object_unref(notification);
}

}  // namespace

struct TaskAnnouncer::State {
  GApplication* application;
  GtkWindow* window;
  TaskProgressBoard board;
  LauncherThrottle throttle{kLauncherInterval};
  // Ids of tasks whose end was already handled; a repeated end event raises no second
  // notification.
  std::set<std::string, std::less<>> ended;
  guint heldTimer = 0;

  State(GApplication* app, GtkWindow* shown) : application(app), window(shown) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void taskChanged(const PhotoTask& task) {
    board.update(task);
    showProgress();
    // The id is recorded before the window is looked at, so a task that ended in front of the user
    // is not announced by a later repeat.
    if (!isTerminalPhotoTaskStatus(task.taskStatus) || !ended.insert(task.id).second) return;
    if (onBus() && (isFailedTask(task) || !gtk_window_is_active(window))) notifyEnded(application, task);
  }

  void showProgress() {
    const auto now = LauncherThrottle::Clock::now();
    if (throttle.offer(board.entry(), now)) {
      send(board.entry());
      return;
    }
    const auto due = throttle.heldUntil();
    // A timer already running serves newer entries too, since it takes whatever is held when it
    // fires.
    if (!due || heldTimer) return;
    // Rounding up keeps the timer from firing before the entry is due: 120.4 ms becomes 121.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    // A due time already past would be negative and turn into a huge unsigned delay, hence the
    // floor of 0.
    heldTimer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
                              [](gpointer self) {
                                auto* state = static_cast<State*>(self);
                                // The source ends with this call, so its id must be forgotten or
                                // the destructor would remove a source that is gone.
                                state->heldTimer = 0;
                                if (const auto held = state->throttle.takeHeld(LauncherThrottle::Clock::now())) {
                                  state->send(*held);
                                }
                                return G_SOURCE_REMOVE;
                              },
                              this);
  }

  // Without a session bus (a run on its own) the desktop hears nothing.
  bool onBus() const { return g_application_get_dbus_connection(application) != nullptr; }

  void send(const LauncherEntry& entry) const {
    if (!onBus()) return;
    sendLauncherEntry(g_application_get_dbus_connection(application),
                      g_application_get_dbus_object_path(application), desktopFileId().c_str(), entry);
  }

  ~State() {
    // The timer holds a plain pointer to this state and must go before the state does. The default
    // entry sent next hides the bar and the count.
    if (heldTimer) g_source_remove(heldTimer);
    send(LauncherEntry{});
  }
};

TaskAnnouncer::TaskAnnouncer(GApplication* application, GtkWindow* window)
    : state_(std::make_shared<State>(application, window)) {}

TaskAnnouncer::~TaskAnnouncer() = default;

void TaskAnnouncer::hostEvent(std::string_view name, std::string_view payload) {
  if (name != kTaskEventName) return;
  auto task = taskOfEvent(payload);
  if (!task) return;
  // The weak reference lets a queued event find the state gone and do nothing, instead of keeping
  // it alive.
  postToMainThread([weak = std::weak_ptr<State>(state_), task = std::move(*task)] {
    if (const auto state = weak.lock()) state->taskChanged(task);
  });
}

}  // namespace lum::mac
