#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "bridge/bridge.h"
#include "bridge/clipboard_bridge.h"
#include "bridge/drag_out_bridge.h"
#include "scheme/scheme_handler.h"

typedef struct lum_host lum_host;

namespace lum::mac {

class NavigationPolicy;

// The application's only window: the web view with the private scheme, the
// script bridge and the clipboard bridge wired to it, kept on the
// application's own pages (other web links open in the desktop's browser).
// Not shown here. Main thread.
class MainWindow {
 public:
  inline static constexpr int kDefaultWidth = 1024;
  inline static constexpr int kDefaultHeight = 720;
  inline static constexpr int kMinimumWidth = 800;
  inline static constexpr int kMinimumHeight = 600;

  // `application` may be null (a plain top-level window, as in tests). The
  // host handle and the policy are borrowed and must outlive the window.
  // With `automation`, a WebDriver session that WebKitWebDriver starts is
  // given this window's view to drive; without it the engine refuses one.
  MainWindow(GtkApplication* application, const std::filesystem::path& webRoot, lum_host* host,
             const NavigationPolicy& policy, bool automation = false);
  // Detaches the bridges, then destroys the window.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* webView() const { return webView_; }
  Bridge& bridge() { return bridge_; }

  // Leaves fullscreen when in it, else enters it.
  void toggleFullscreen();

  // Detaches the clipboard bridge, then the script bridge; before the host
  // is destroyed.
  void detachBridge();

 private:
  ClipboardBridge clipboard_;
  DragOutBridge dragOut_;
  SchemeHandler schemeHandler_;
  Bridge bridge_;
  WebKitWebContext* context_;
  WebKitWebView* webView_;
  GtkWidget* window_;
};

}  // namespace lum::mac
