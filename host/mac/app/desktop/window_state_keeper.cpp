/*
 * Keeps a GTK window's size, place and maximised or fullscreen state in a file across runs.
 * Restoring reads the file, fits the state to the current monitors and applies it to the window.
 * From then on the window's events update the two flags and restart a delay, after which the
 * normal geometry is sampled and the state written. All of it works on one state, so the geometry
 * last known from the normal state survives while the window fills the screen.
 */
#include "desktop/window_state_keeper.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <vector>

#include "shell_log.h"

namespace lum::mac {
namespace {

constexpr guint kSaveDelayMs = 500;

// Only X11 tells an application where its window is and lets it choose.
bool desktopAllowsPositions(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

// The primary monitor's first: an unknown place falls back to it.
std::vector<ScreenRect> monitorWorkAreas(GdkDisplay* display) {
  std::vector<ScreenRect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  // The pass at -1 takes the primary monitor, and the later ones skip it so it is not listed
  // twice. Without a primary monitor the list is in GDK's own order.
  for (int i = -1; i < count; ++i) {
    GdkMonitor* monitor = i < 0 ? primary : gdk_display_get_monitor(display, i);
    if (!monitor || (i >= 0 && monitor == primary)) continue;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(GtkWindow* window, std::filesystem::path file,
                                     int minimumWidth, int minimumHeight)
    : window_(window),
      file_(std::move(file)),
      minimumWidth_(minimumWidth),
      minimumHeight_(minimumHeight),
      positionKnown_(desktopAllowsPositions(window)) {
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
}

WindowStateKeeper::~WindowStateKeeper() {
  // The handlers and the timer carry a plain pointer to this object, so both must be gone before
  // it is. A pending save is dropped here, not written.
  g_signal_handlers_disconnect_by_data(window_, this);
  if (saveTimer_) g_source_remove(saveTimer_);
}

void WindowStateKeeper::restore() {
  const auto saved = readWindowState(file_);
  // Without a usable file the window keeps the size and place it has.
  if (!saved) return;
  state_ = placeOnScreen(*saved, monitorWorkAreas(gtk_widget_get_display(GTK_WIDGET(window_))),
                         minimumWidth_, minimumHeight_);
  // GTK uses a default size when the window is first shown, so this belongs before that. It is
  // also the size the window returns to from the states set below.
  gtk_window_set_default_size(window_, state_.width, state_.height);
  if (state_.position && positionKnown_) {
    gtk_window_move(window_, state_.position->first, state_.position->second);
  }
  if (state_.maximized) gtk_window_maximize(window_);
  if (state_.fullscreen) gtk_window_fullscreen(window_);
}

void WindowStateKeeper::save() {
  if (saveTimer_) g_source_remove(saveTimer_);
  // A direct save replaces the pending one, so the same state is not written twice.
  saveTimer_ = 0;
  sampleNormalGeometry();
  // No size is known until the window was realized in its normal state or a file was restored; a
  // file without one would be refused on reading.
  if (state_.width <= 0 || state_.height <= 0) return;
  if (!writeWindowState(file_, state_)) logWarning("无法保存窗口状态：" + file_.string());
}

gboolean WindowStateKeeper::onConfigure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WindowStateKeeper*>(self)->saveSoon();
  // FALSE lets the event go on to the window's other handlers.
  return FALSE;
}

gboolean WindowStateKeeper::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* keeper = static_cast<WindowStateKeeper*>(self);
  // The new state holds every flag, not just the changed ones, so each event sets both fields
  // afresh.
  keeper->state_.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  keeper->state_.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  keeper->saveSoon();
  return FALSE;
}

void WindowStateKeeper::saveSoon() {
  // Each event starts the delay again, so a drag with many events leads to one write, 500 ms after
  // the last of them.
  if (saveTimer_) g_source_remove(saveTimer_);
  saveTimer_ = g_timeout_add(
      kSaveDelayMs,
      [](gpointer self) {
        auto* keeper = static_cast<WindowStateKeeper*>(self);
        // Cleared before saving, as save would otherwise remove the very source that is running.
        keeper->saveTimer_ = 0;
        keeper->save();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Read while the window is in its normal state only: the size it returns
// to is not the size of the screen it filled.
void WindowStateKeeper::sampleNormalGeometry() {
  // Before the window is realized its geometry says nothing yet, so restored values stay as they
  // are.
  if (state_.maximized || state_.fullscreen || !gtk_widget_get_realized(GTK_WIDGET(window_))) return;
  gtk_window_get_size(window_, &state_.width, &state_.height);
  // A position that came from the file is kept here and written back, even where the desktop does
  // not let it be used.
  if (!positionKnown_) return;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  state_.position = std::pair{x, y};
}

}  // namespace lum::mac
