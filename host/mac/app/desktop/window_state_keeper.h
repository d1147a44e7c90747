#pragma once

#include <gtk/gtk.h>

#include <filesystem>

#include "desktop/window_state.h"

namespace lum::mac {

// Remembers a window's size, place, maximised and fullscreen states in a
// file: restores them once, then writes them half a second after the last
// change and when asked at quit. Main thread.
class WindowStateKeeper {
 public:
  // The window is borrowed and must outlive the keeper.
  WindowStateKeeper(GtkWindow* window, std::filesystem::path file, int minimumWidth,
                    int minimumHeight);
  // Stops following the window; a change not yet written is dropped (see save).
  ~WindowStateKeeper();
  WindowStateKeeper(const WindowStateKeeper&) = delete;
  WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

  // Applies the saved state, fitted to the monitors' work areas, before the
  // window is shown. Nothing saved, or a damaged file: the window keeps
  // its defaults.
  void restore();
  // Writes the state now.
  void save();

 private:
  static gboolean onConfigure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  void saveSoon();
  void sampleNormalGeometry();

  GtkWindow* window_;
  std::filesystem::path file_;
  int minimumWidth_;
  int minimumHeight_;
  WindowState state_;
  bool positionKnown_;
  guint saveTimer_ = 0;
};

}  // namespace lum::mac
