#include "main_window.h"

#include "lum_web_view.h"

namespace lum::mac {
namespace {

constexpr char kTitle[] = "栗汐选";
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;

// The usable area of the primary monitor (without panels), or the default
// size at the origin when there is none.
GdkRectangle initialContentRect() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  GdkRectangle area{0, 0, MainWindow::kDefaultWidth, MainWindow::kDefaultHeight};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

GtkWidget* newWindow(GtkApplication* application) {
  return application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const std::filesystem::path& webRoot,
                       lum_host* host, const NavigationPolicy& policy)
    : clipboard_(policy),
      schemeHandler_(webRoot, host),
      bridge_(host, policy),
      context_(webkit_web_context_new()) {
  schemeHandler_.registerOn(context_);
  const GdkRectangle area = initialContentRect();
  webView_ = LumWebView::create(context_);
  window_ = newWindow(application);
  bridge_.attach(webView_);
  clipboard_.attach(webView_);

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kTitle);
  GdkGeometry minimum{};
  minimum.min_width = kMinimumWidth;
  minimum.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  gtk_window_set_default_size(window, area.width, area.height);
  gtk_window_move(window, area.x, area.y);
}

MainWindow::~MainWindow() {
  detachBridge();
  gtk_widget_destroy(window_);
  g_object_unref(context_);
}

void MainWindow::detachBridge() {
  clipboard_.detach();
  bridge_.detach();
}

}  // namespace lum::mac
