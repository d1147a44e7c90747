#include "main_window.h"

#include <cstdio>
#include <string>

#include "bridge/bridge_protocol.h"
#include "launch_options.h"
#include "lum_web_view.h"
#include "navigation_policy.h"
#include "shell_log.h"

namespace lum::mac {
namespace {

constexpr char kTitle[] = "栗汐选";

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

// Hands a web link to the desktop's browser, without a shell.
void openExternally(const char* uri) {
  const char* argv[] = {"xdg-open", uri, nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, nullptr, &error)) {
    logWarning(std::string("无法用浏览器打开：") + uri + "：" + error->message);
    g_error_free(error);
  }
}

// Keeps the view on the application's pages; the page script gives every
// page it runs in the full bridge.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer policy) {
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !newWindow) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  switch (static_cast<const NavigationPolicy*>(policy)->decide(
      url, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationPolicy::Decision::allow:
      // The application has one window: its pages never open another.
      if (!newWindow) return FALSE;
      break;
    case NavigationPolicy::Decision::openExternally:
      openExternally(url.c_str());
      break;
    case NavigationPolicy::Decision::ignore:
      logMessage("已拦截导航：" + url);
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A session asks for a browsing context to drive; the application has one
// window, and its view is the one every session gets.
WebKitWebView* webViewForSession(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void startAutomationSession(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationBrowserName);
  // WebDriver clients may ask for a browser version: the application's.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(hostVersion().c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(webViewForSession), view);
}

// The page hears every key before the window's shortcuts: GTK would run a
// shortcut first, and the page's own keys (Ctrl+Z undoes a mark) would
// never reach it. WebKit takes each key for the page and, when the page
// leaves it alone, sends it through the window once more, with the view
// passing it on: only then do the shortcuts and the window's key bindings
// run. Handled either way, so the view never gets one key twice.
gboolean keyToPageFirst(GtkWidget* widget, GdkEventKey* event, gpointer view) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_get_focus(window) != GTK_WIDGET(view)) return FALSE;
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (!gtk_window_activate_key(window, event)) gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

GtkWidget* newWindow(GtkApplication* application) {
  return application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const std::filesystem::path& webRoot,
                       lum_host* host, const NavigationPolicy& policy, bool automation)
    : clipboard_(policy),
      dragOut_(policy),
      schemeHandler_(webRoot, host),
      bridge_(host, policy),
      context_(webkit_web_context_new()) {
  schemeHandler_.registerOn(context_);
  const GdkRectangle area = initialContentRect();
  webView_ = LumWebView::create(context_, automation);
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(startAutomationSession), webView_);
  }
  g_signal_connect(webView_, "decide-policy", G_CALLBACK(decidePolicy),
                   const_cast<NavigationPolicy*>(&policy));
  window_ = newWindow(application);
  bridge_.attach(webView_);
  clipboard_.attach(webView_);
  dragOut_.attach(webView_);

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kTitle);
  GdkGeometry minimum{};
  minimum.min_width = kMinimumWidth;
  minimum.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  g_signal_connect(window_, "key-press-event", G_CALLBACK(keyToPageFirst), webView_);
  gtk_window_set_default_size(window, area.width, area.height);
  gtk_window_move(window, area.x, area.y);
}

MainWindow::~MainWindow() {
  detachBridge();
  gtk_widget_destroy(window_);
  g_object_unref(context_);
}

void MainWindow::toggleFullscreen() {
  GdkWindow* surface = gtk_widget_get_window(window_);
  const bool fullscreen = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
  if (fullscreen) gtk_window_unfullscreen(window());
  else gtk_window_fullscreen(window());
}

void MainWindow::detachBridge() {
  clipboard_.detach();
  dragOut_.detach();
  bridge_.detach();
}

}  // namespace lum::mac
