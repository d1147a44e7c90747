/*
 * Owns the application's parts and ties their lifetimes together: the host, the main window with
 * its web view, the task announcer and the optional smoke run. activate() builds them in
 * dependency order and starts the page load; shutdown() releases them once host events are cut
 * off. Host events flow through routeHostEvent to the page and the desktop. A link is parsed by
 * openLink, parked in pendingLink_ and delivered once pageReady_ is set, which awaitPageReady does
 * after a finished load. Menu actions lead back into the same methods.
 */
#include "app_delegate.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "bridge/bridge_protocol.h"
#include "crash_log.h"
#include "desktop/order_line_link.h"
#include "desktop/task_announcer.h"
#include "desktop/window_state_keeper.h"
#include "lum_host.h"
#include "main_window.h"
#include "menus.h"
#include "page_load.h"
#include "paths.h"
#include "shell_log.h"
#include "update/update_service.h"

namespace lum::mac {
namespace {

// Takes a string answered by the C interface.
std::optional<std::string> takeHostText(char* text) {
  // The text belongs to the C interface, so it is copied and handed back to lum_host_free; null
  // becomes nullopt.
  if (!text) return std::nullopt;
  std::string copy(text);
  lum_host_free(text);
  return copy;
}

struct EditingAction {
  const char* name;
  const char* command;
};

constexpr EditingAction kEditingActions[] = {
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

const char* editingCommand(GSimpleAction* action) {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  for (const EditingAction& editing : kEditingActions) {
    if (name == editing.name) return editing.command;
  }
  return "";
}

// Thrown from a main loop callback, where nothing in this class catches it.
[[noreturn]] gboolean raiseCrashTest(gpointer) {
  throw std::logic_error("冒烟：故意抛出的未捕获异常");
}

// A modal alert with one button; it closes itself. Plain text, no markup.
void showAlert(GtkWindow* parent, const std::string& message, const std::string& informative) {
  constexpr auto kFlags =
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // The "%s" format keeps percent signs in the message literal.
  GtkWidget* dialog = gtk_message_dialog_new(parent, kFlags, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                             "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "好", GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

// Members are initialised in the order of their declaration, whatever the order here, so devURL_
// has to be declared ahead of policy_, which is built from it.
AppDelegate::AppDelegate(GtkApplication* application, const LaunchOptions& options,
                         const std::filesystem::path& resourceDir)
    : application_(application),
      options_(options),
      webRoot_(webRootIn(resourceDir)),
      devURL_(devPageURL(std::getenv("LUM_DEV_URL"), options.dev)),
      policy_(devURL_),
      startLink_(options.link) {}

// After shutdown() host_ and window_ are null and this does nothing; otherwise the host is still
// released.
AppDelegate::~AppDelegate() { destroyHost(); }

void AppDelegate::activate() {
  if (window_) {
    gtk_window_present(window_->window());
    return;
  }
  installMainMenu();
  // The host comes first: the crash log and the cache root ask it for their directories, and the
  // window is built with it.
  createHost();
  installCrashLog();
  registerCacheRoot();
  window_ = std::make_unique<MainWindow>(application_, webRoot_, host_, policy_, options_.automation);
  tasks_ = std::make_unique<TaskAnnouncer>(G_APPLICATION(application_), window_->window());
  // Set only after window_ and tasks_ exist, since routeHostEvent uses both unchecked.
  if (host_) {
    lum_host_set_event_sink(
        host_,
        [](const char* name, const char* payload, void* self) {
          static_cast<AppDelegate*>(self)->routeHostEvent(name, payload);
        },
        this);
  }
  // Connected ahead of loadPage so that the first load's signals are seen.
  connectWebView(window_->webView());
  // A smoke or driven run neither takes the person's window state nor changes it.
  if (!options_.isCliMode()) {
    windowState_ = std::make_unique<WindowStateKeeper>(
        window_->window(), windowStatePath(), MainWindow::kMinimumWidth, MainWindow::kMinimumHeight);
    windowState_->restore();
  }
  gtk_widget_show_all(GTK_WIDGET(window_->window()));
  gtk_window_present(window_->window());
  // smoke_ must be in place before the load starts, because onLoadChanged reports the finished
  // page to it.
  if (options_.smoke) startSmokeRun();
  loadPage();
  if (options_.crashTest) g_timeout_add(1000, raiseCrashTest, nullptr);
  // The link from the launch options had to wait for the window. openLink keeps it in pendingLink_
  // until the page is ready, and the exchange empties startLink_ so it is used once.
  if (!startLink_.empty()) openLink(std::exchange(startLink_, {}));
}

void AppDelegate::openLink(std::string_view text) {
  if (!window_) return;
  gtk_window_present(window_->window());
  OrderLineLink link;
  std::string error;
  if (!parseOrderLineLink(text, &link, &error)) {
    logWarning("已拒绝链接：" + error);
    showAlert(window_->window(), "无法打开链接", error);
    return;
  }
  logMessage("打开链接：订单 " + link.orderId + " / 订单行 " + link.orderLineId + " / 第 " +
             std::to_string(link.shootRound) + " 轮，照片服务端 " + link.server);
  // One slot only: a link that arrives before the page is ready replaces the one still waiting.
  pendingLink_ = orderLineEventJson(link);
  deliverPendingLink();
}

// The host's events (task progress) go to the page over the bridge's push
// channel, and to the desktop; any thread, while the sink is set.
void AppDelegate::routeHostEvent(const char* name, const char* payload) {
  window_->bridge().emit(name, payload);
  tasks_->hostEvent(name, payload);
}

void AppDelegate::deliverPendingLink() {
  // Called from openLink and when the page becomes ready, so whichever happens last sends the
  // link. The exchange clears it, and a reload does not send it again.
  if (!pageReady_ || pendingLink_.empty() || !window_) return;
  logDebug("链接已交给页面");
  window_->bridge().emit(kOpenOrderLineEvent, std::exchange(pendingLink_, {}));
}

int AppDelegate::checkForUpdatesFromCommandLine() {
  createHost();
  installCrashLog();
  registerCacheRoot();
  bool done = false;
  // The loop below turns the main context until the callback has set done. The captured reference
  // stays valid because this function does not return before that.
  UpdateService().check([this, &done](const UpdateCheckResult& result) {
    std::cout << updateResultLine(result) << '\n' << std::flush;
    destroyHost();
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  return 0;
}

void AppDelegate::startSmokeRun() {
  smoke_ = std::make_unique<SmokeRun>(window_->webView(), policy_, host_ != nullptr, cacheDir_,
                                      navigationError_, [this](int status) {
                                        exitStatus_ = status;
                                        g_application_quit(G_APPLICATION(application_));
                                      });
  smoke_->start();
}

void AppDelegate::shutdown() {
  if (smoke_) smoke_->stop();
  // A clipboard manager, when one runs, keeps a copied image after we exit.
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // The order matters: this clears the event sink before tasks_ and window_, which routeHostEvent
  // uses, are released. The window state is saved and dropped while the window it was built on
  // still exists.
  destroyHost();
  tasks_.reset();
  if (windowState_) windowState_->save();
  windowState_.reset();
  window_.reset();
}

void AppDelegate::installMainMenu() {
  installActions();
  GMenu* bar = g_menu_new();
  for (const Menu& menu : mainMenu()) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    for (const MenuItem& item : menu.items) {
      // An item without a title is a separator: it closes the current section and opens a new one.
      // Items A, B, "", C give one section with A and B and another with C. The parent menu keeps
      // its own reference to a section, so the local one is dropped.
      if (item.title.empty()) {
        g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
        continue;
      }
      const std::string title(item.title);
      const std::string action(item.action);
      g_menu_append(section, title.c_str(), action.c_str());
      if (!item.accelerator.empty()) {
        const std::string accelerator(item.accelerator);
        const char* accelerators[] = {accelerator.c_str(), nullptr};
        gtk_application_set_accels_for_action(application_, action.c_str(), accelerators);
      }
    }
    g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    const std::string title(menu.title);
    g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  gtk_application_set_menubar(application_, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void AppDelegate::installActions() {
  using Callback = void (*)(GSimpleAction*, GVariant*, gpointer);
  struct Entry {
    const char* name;
    Callback activate;
  };
  // Lambdas without captures convert to the plain function pointer in Callback; the delegate
  // arrives as the user data that addAction connects. Actions on the application's map are reached
  // from menus under the "app." prefix, as in "app.about".
  static constexpr Entry kEntries[] = {
      {"about", [](GSimpleAction*, GVariant*, gpointer self) {
         static_cast<AppDelegate*>(self)->showAbout();
       }},
      {"check-for-updates", [](GSimpleAction*, GVariant*, gpointer self) {
         static_cast<AppDelegate*>(self)->checkForUpdates();
       }},
      {"hide", [](GSimpleAction*, GVariant*, gpointer self) {
         auto* app = static_cast<AppDelegate*>(self);
         if (app->window_) gtk_window_iconify(app->window_->window());
       }},
      {"quit", [](GSimpleAction*, GVariant*, gpointer self) {
         g_application_quit(G_APPLICATION(static_cast<AppDelegate*>(self)->application_));
       }},
      {"reload", [](GSimpleAction*, GVariant*, gpointer self) {
         static_cast<AppDelegate*>(self)->loadPage();
       }},
      {"fullscreen", [](GSimpleAction*, GVariant*, gpointer self) {
         auto* app = static_cast<AppDelegate*>(self);
         if (app->window_) app->window_->toggleFullscreen();
       }},
  };
  for (const Entry& entry : kEntries) addAction(entry.name, G_CALLBACK(entry.activate));
  // Edit commands go to the web view, which applies them to the page's
  // focused element or selection.
  for (const EditingAction& editing : kEditingActions) {
    addAction(editing.name, G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer self) {
                auto* app = static_cast<AppDelegate*>(self);
                if (app->window_) {
                  webkit_web_view_execute_editing_command(app->window_->webView(),
                                                          editingCommand(action));
                }
              }));
  }
}

void AppDelegate::addAction(const char* name, GCallback onActivate) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  // The delegate is passed unowned, so it has to outlive the use of its actions. The action map
  // takes its own reference, and the local one is released.
  g_signal_connect(action, "activate", onActivate, this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
  g_object_unref(action);
}

void AppDelegate::showAbout() {
  const std::string version = hostVersion();
  gtk_show_about_dialog(window_ ? window_->window() : nullptr, "program-name", kProductName,
                        "version", version.c_str(), "logo-icon-name", kApplicationId, nullptr);
}

// Each use starts a check of its own; the result shows in an alert.
void AppDelegate::checkForUpdates() {
  UpdateService().check([this](const UpdateCheckResult& result) {
    // The parent window is looked up when the result arrives, not when the check starts; without a
    // window the alert has no parent.
    const UpdateAlertText text = updateAlertText(result, UpdateService::currentVersion());
    showAlert(window_ ? window_->window() : nullptr, text.message, text.informative);
  });
}

void AppDelegate::createHost() {
  host_ = lum_host_create(nullptr, lumHostLog, nullptr);
  if (!host_) {
    // host_ stays null and the application carries on: the crash log, cache root and event sink
    // are skipped, and the window is built with a null host.
    logWarning("lum_host_create 失败：配置目录不可写？");
    return;
  }
  lum_mac_register_platform_handlers(host_);
}

void AppDelegate::installCrashLog() {
  if (!host_) return;
  if (const auto logs = takeHostText(lum_host_logs_dir(host_))) CrashLog::install(*logs);
}

void AppDelegate::registerCacheRoot() {
  if (!host_) return;
  const auto cacheDir = takeHostText(lum_host_cache_dir(host_));
  if (!cacheDir) return;
  // The directory is ensured before it is registered as a session root. cacheDir_ is also handed
  // to the smoke run, so this has to come before startSmokeRun.
  ensureDir(*cacheDir);
  cacheDir_ = *cacheDir;
  lum_session_roots_add(host_, cacheDir_.c_str());
  logMessage("缓存根已登记：" + cacheDir_);
}

void AppDelegate::loadPage() {
  if (!window_) return;
  const PageLoad load = choosePageLoad(devURL_, webRoot_, options_.photoServer);
  if (load.source == PageLoad::Source::missing) {
    showBundledPageMissing();
    return;
  }
  logMessage(load.log);
  webkit_web_view_load_uri(window_->webView(), load.url.c_str());
}

void AppDelegate::showBundledPageMissing() {
  navigationError_ = kBundledPageMissing;
  const std::string expected = (webRoot_ / "selection.html").string();
  logWarning(navigationError_ + "：" + expected);
  const std::string html = bundledPageMissingHtml(expected);
  webkit_web_view_load_html(window_->webView(), html.c_str(), nullptr);
}

void AppDelegate::destroyHost() {
  // Before the bridge goes: no event may reach it afterwards.
  if (host_) lum_host_set_event_sink(host_, nullptr, nullptr);
  // The bridge is detached while the host still exists, and only then is the host destroyed.
  // Clearing host_ makes a later call skip the host steps.
  if (window_) window_->detachBridge();
  if (host_) lum_host_destroy(host_);
  host_ = nullptr;
}

void AppDelegate::connectWebView(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  // The page's alert, confirm and prompt dialogs are not shown.
  g_signal_connect(view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*) {
                     return TRUE;
                   }), nullptr);
  // A WebDriver session that ends closes its browsing context: the window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     g_application_quit(G_APPLICATION(static_cast<AppDelegate*>(self)->application_));
                   }),
                   this);
  // Closing the window ends the application, through the same shutdown as
  // the quit command, so the bridges are detached while the view exists.
  g_signal_connect(window_->window(), "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     g_application_quit(G_APPLICATION(static_cast<AppDelegate*>(self)->application_));
                     // TRUE stops GTK from destroying the window itself; shutdown() releases it
                     // later.
                     return TRUE;
                   }),
                   this);
}

void AppDelegate::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* app = static_cast<AppDelegate*>(self);
  // Each started load gets a new number, which lets awaitPageReady tell a stale wait from the
  // current one. Every load event, the finished one included, clears pageReady_; only the page's
  // own signal sets it.
  if (event == WEBKIT_LOAD_STARTED) ++app->pageGeneration_;
  app->pageReady_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  logDebug(std::string("页面已加载：") + (uri ? uri : ""));
  if (app->smoke_) app->smoke_->pageLoaded();
  awaitPageReady(view, app);
}

// The engine reports a load finished once the document is parsed, before
// the page's module scripts have run, and even the load event may come
// before the page has subscribed to the host's events: the page says when
// it has (data-lum-ready on its root, then the event "lum-ready").
void AppDelegate::awaitPageReady(WebKitWebView* view, AppDelegate* app) {
  // The attribute is checked and the listener added in one go, so a page that became ready earlier
  // is not waited for and the event cannot slip in between.
  constexpr char kAwaitPageReady[] =
      "if (!document.documentElement.hasAttribute('data-lum-ready')) "
      "await new Promise((done) => document.addEventListener('lum-ready', done, {once: true}));";
  struct Waiter {
    AppDelegate* app;
    unsigned generation;
  };
  webkit_web_view_call_async_javascript_function(
      view, kAwaitPageReady, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking the waiter into a unique_ptr frees it on each way out of the callback.
        const std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Gone with its page, or a later load has begun: that load waits anew.
        if (!value) {
          g_error_free(error);
          return;
        }
        g_object_unref(value);
        // If load 1 is still awaited when a reload starts load 2, its waiter holds 1 while
        // pageGeneration_ is 2, and it is ignored.
        if (waiter->generation != waiter->app->pageGeneration_) return;
        waiter->app->pageReady_ = true;
        waiter->app->deliverPendingLink();
      },
      new Waiter{app, app->pageGeneration_});
}

gboolean AppDelegate::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, char*, GError* error,
                                   gpointer self) {
  // A navigation the policy dropped is not a failure of the page.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    // Counts as handled, and navigationError_ is left untouched.
    return TRUE;
  }
  auto* app = static_cast<AppDelegate*>(self);
  app->navigationError_ = error->message;
  const bool early = event != WEBKIT_LOAD_COMMITTED;
  logWarning((early ? "页面加载失败（早期）：" : "页面加载失败：") + app->navigationError_);
  // No error page: the window stays as it is until the user reloads.
  return TRUE;
}

}  // namespace lum::mac
