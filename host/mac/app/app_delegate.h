#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launch_options.h"
#include "navigation_policy.h"
#include "smoke/smoke_run.h"

typedef struct lum_host lum_host;

namespace lum::mac {

class MainWindow;
class TaskAnnouncer;
class WindowStateKeeper;

// Runs the process once GTK has started: creates the host core, the menu,
// the crash log, the cache root and the window, loads the page and tears
// everything down in order at the end. Main thread.
class AppDelegate {
 public:
  // `application` is null for the command-line update check.
  AppDelegate(GtkApplication* application, const LaunchOptions& options,
              const std::filesystem::path& resourceDir);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The application's "activate": the start-up sequence the first time,
  // bringing the window forward afterwards (another start asked for it).
  void activate();
  // The application's "shutdown": detaches the bridges, destroys the host.
  void shutdown();
  // Opens the order line a link in the application's scheme names, once the
  // page is ready, bringing the window forward; a link that is not a
  // well-formed order line is refused with an alert and never reaches the
  // page. After activate.
  void openLink(std::string_view text);
  // "--check-update" without a window (no display needed): creates the
  // host, prints the check's one line, destroys the host. Answers 0.
  int checkForUpdatesFromCommandLine();
  // The process's exit status once the application has ended.
  int exitStatus() const { return exitStatus_; }

 private:
  void installMainMenu();
  void installActions();
  void addAction(const char* name, GCallback onActivate);
  void showAbout();
  void checkForUpdates();
  void startSmokeRun();
  void createHost();
  void installCrashLog();
  void registerCacheRoot();
  void loadPage();
  void showBundledPageMissing();
  void destroyHost();
  void connectWebView(WebKitWebView* view);
  void deliverPendingLink();
  void routeHostEvent(const char* name, const char* payload);

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void awaitPageReady(WebKitWebView* view, AppDelegate* app);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* uri,
                               GError* error, gpointer self);

  GtkApplication* application_;
  LaunchOptions options_;
  std::filesystem::path webRoot_;
  std::optional<std::string> devURL_;
  NavigationPolicy policy_;
  lum_host* host_ = nullptr;
  std::string cacheDir_;
  std::string navigationError_;
  // The link the application was started with, opened after activate.
  std::string startLink_;
  // The page's event for the last link accepted, until the page is ready.
  std::string pendingLink_;
  // The page has said it hears the host's events (awaitPageReady); the
  // loads begun are counted so that the wait of an earlier page ends unheard.
  bool pageReady_ = false;
  unsigned pageGeneration_ = 0;
  int exitStatus_ = 0;
  // Declared before the window, which goes first.
  std::unique_ptr<SmokeRun> smoke_;
  std::unique_ptr<MainWindow> window_;
  // Hears the host's events from the sink until the host is destroyed.
  std::unique_ptr<TaskAnnouncer> tasks_;
  // Interactive runs only; declared after the window, which it follows.
  std::unique_ptr<WindowStateKeeper> windowState_;
};

}  // namespace lum::mac
