#include "lum_selection_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app_delegate.h"
#include "launch_options.h"
#include "page_load.h"
#include "shell_log.h"
#include "web_painting.h"

namespace lum::mac {
namespace {

std::filesystem::path executablePath(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::absolute(argv0) : self;
}

// The process id that owns `name` on the session bus, or 0.
int busNameOwnerPid(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<int>(pid);
}

// Hands `link` (when not empty) to the running instance, which opens it,
// else asks it to bring its window forward.
void forwardToRunningInstance(GtkApplication* application, const std::string& link) {
  if (link.empty()) {
    g_application_activate(G_APPLICATION(application));
    return;
  }
  // Any text makes a GFile; the running instance judges the link.
  GFile* file = g_file_new_for_uri(link.c_str());
  g_application_open(G_APPLICATION(application), &file, 1, "");
  g_object_unref(file);
}

// False when another interactive instance runs: it is handed this start's
// link or asked to bring its window forward, and this process ends. Without
// a session bus there is no way to find one, and the application runs as a
// separate instance.
bool claimSingleInstance(GtkApplication* application, const std::string& link) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    g_application_set_flags(G_APPLICATION(application), G_APPLICATION_NON_UNIQUE);
    logMessage("没有 D-Bus 会话总线：不做单实例检查");
    return true;
  }
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(application), nullptr, &error);
  if (!registered) {
    logWarning(std::string("单实例登记失败：") + error->message);
    g_error_free(error);
  }
  const bool remote = registered && g_application_get_is_remote(G_APPLICATION(application));
  if (remote) {
    logMessage("已有实例在运行（pid " + std::to_string(busNameOwnerPid(bus, kApplicationId)) +
               "），聚焦并退出");
    forwardToRunningInstance(application, link);
    // The request must leave before this process does.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(bus);
  return !remote;
}

void quitOnSignal(GtkApplication* application) {
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        [](gpointer app) -> gboolean {
          g_application_quit(G_APPLICATION(app));
          return G_SOURCE_CONTINUE;
        },
        application);
  }
}

}  // namespace

int LumSelectionApp::main(int argc, char** argv) {
  // Before the first log line, so that GLib writes the Chinese texts as they are.
  std::setlocale(LC_ALL, "");
  chooseWebPainting();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const LaunchOptions options = parseLaunchOptions(arguments);
  const std::filesystem::path resources = resourceDir(executablePath(argv[0]));
  if (options.checkUpdate) {
    // Prints one line and shows nothing: no toolkit, so no display needed.
    AppDelegate delegate(nullptr, options, resources);
    return delegate.checkForUpdatesFromCommandLine();
  }
  GtkApplication* application =
      gtk_application_new(kApplicationId, options.isCliMode() ? G_APPLICATION_NON_UNIQUE
                                                              : G_APPLICATION_HANDLES_OPEN);
  g_set_application_name(kProductName);
  gtk_window_set_default_icon_name(kApplicationId);
  if (!options.isCliMode() && !claimSingleInstance(application, options.link)) {
    g_object_unref(application);
    return 0;
  }
  AppDelegate delegate(application, options, resources);
  g_signal_connect_swapped(application, "activate",
                           G_CALLBACK(+[](AppDelegate* self) { self->activate(); }), &delegate);
  // Links another start handed over through the single-instance channel.
  g_signal_connect(application, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     auto* app = static_cast<AppDelegate*>(self);
                     app->activate();
                     for (gint i = 0; i < count; ++i) {
                       char* uri = g_file_get_uri(files[i]);
                       app->openLink(uri);
                       g_free(uri);
                     }
                   }),
                   &delegate);
  g_signal_connect_swapped(application, "shutdown",
                           G_CALLBACK(+[](AppDelegate* self) { self->shutdown(); }), &delegate);
  quitOnSignal(application);
  // Our flags are not GApplication options: it sees only the program name.
  const int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  return status != 0 ? status : delegate.exitStatus();
}

}  // namespace lum::mac
