// What the desktop hears of the tasks, on a private session bus of the
// test's own (GTestDBus runs a dbus-daemon for it).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "desktop/launcher_signal.h"
#include "desktop/task_outcome.h"

namespace lum::mac {
namespace {

// What the test's notification server offers. AddNotification takes the application id, the
// notification id and a dictionary of fields, the same shape the test unpacks later; GDBus checks
// incoming calls against these signatures before the handler sees them.
constexpr char kNotificationsXml[] = R"(<node><interface name="org.gtk.Notifications">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// Each test gets a fresh bus, so a name owned or an object registered in one cannot be seen by the
// next. g_test_dbus_up() also points the session bus address in the environment at it, which is
// how the GApplication below ends up on the same bus as the connections made here.
class DesktopBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Opens a new connection on each call instead of the shared one from g_bus_get(), so sender and
  // listener are separate peers on the bus. The caller owns the result and must unref it; it is
  // null on failure.
  GDBusConnection* connect() const {
    // The first flag makes this side the client in the authentication handshake. The second makes
    // GDBus say Hello to the bus, without which the connection gets no unique name and the bus
    // routes nothing for it.
    constexpr auto kFlags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(g_test_dbus_get_bus_address(bus_), kFlags, nullptr,
                                                  nullptr, nullptr);
  }

  // Runs the default main context until `*received` is set (a minute at most).
  static void waitFor(GVariant** received) {
    bool late = false;
    // Besides setting the flag, the timeout wakes the blocking iteration below, which could
    // otherwise sleep forever when no message comes.
    const guint guard = g_timeout_add_seconds(60, [](gpointer flag) {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &late);
    while (!*received && !late) g_main_context_iteration(nullptr, TRUE);
    // A timeout that fired has already removed itself, and its id must not be removed again. One
    // still pending must go, since it points at a local of this function.
    if (!late) g_source_remove(guard);
  }

  GTestDBus* bus_ = nullptr;
};

// A round trip to the bus: what the connection sent before (a match rule,
// a name request) has been applied.
void syncWithBus(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
}

TEST_F(DesktopBus, LauncherUpdateNamesTheDesktopFileAndCarriesTheEntry) {
  GDBusConnection* sender = connect();
  GDBusConnection* listener = connect();
  ASSERT_TRUE(sender && listener);
  GVariant* received = nullptr;
  std::string path;
  // The callback gets a single data pointer, so both places it writes to travel together.
  struct Seen {
    GVariant** parameters;
    std::string* path;
  } seen{&received, &path};
  // The null sender and object path match any, so the path is recorded and checked afterwards
  // instead of filtering the signal out.
  g_dbus_connection_signal_subscribe(
      listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* objectPath, const char*, const char*, GVariant* parameters,
         gpointer data) {
        // The parameters are only borrowed during the callback; the added reference keeps them
        // until the test unrefs them.
        auto* into = static_cast<Seen*>(data);
        *into->path = objectPath;
        *into->parameters = g_variant_ref(parameters);
      },
      &seen, nullptr);
  // Subscribing merely sends a match rule. The signal goes out on another connection, so without
  // this round trip it could reach the bus before the rule and never be delivered to the listener.
  syncWithBus(listener);

  sendLauncherEntry(sender, "/com/lumixi/selection", "com.lumixi.selection.desktop", {0.25, true, 2});
  waitFor(&received);
  ASSERT_TRUE(received);
  EXPECT_EQ(path, "/com/lumixi/selection");
  // TRUE prints type annotations, so the comparison also pins the count as a 64-bit integer: the 2
  // has to appear as int64 2.
  gchar* text = g_variant_print(received, TRUE);
  EXPECT_STREQ(text,
               "('application://com.lumixi.selection.desktop', {'progress': <0.25>, 'progress-visible': <true>, "
               "'count': <int64 2>, 'count-visible': <true>})");
  g_free(text);
  g_variant_unref(received);
  g_object_unref(sender);
  g_object_unref(listener);
}

TEST_F(DesktopBus, AFailedTaskIsAnUrgentNotificationWithItsOutcome) {
  // A notification server of the test's own, under the name GLib asks first.
  GDBusConnection* server = connect();
  ASSERT_TRUE(server);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  GVariant* received = nullptr;
  // Keeps the arguments of AddNotification and answers either method with an empty reply. The last
  // parameter is the address of the variant pointer given at registration, which waitFor()
  // watches.
  const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer into) {
        if (std::string(method) == "AddNotification") *static_cast<GVariant**>(into) = g_variant_ref(parameters);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr, nullptr, {}};
  // The object is in place before the name is requested, so whoever finds the name owned also
  // finds the object.
  ASSERT_TRUE(g_dbus_connection_register_object(server, "/org/gtk/Notifications", node->interfaces[0], &vtable,
                                                &received, nullptr, nullptr));
  GVariant* owned = g_dbus_connection_call_sync(
      server, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.gtk.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_TRUE(owned);
  g_variant_unref(owned);

  GApplication* application = g_application_new("com.lumixi.selection.bustest", G_APPLICATION_DEFAULT_FLAGS);
  // GApplication sends notifications only once it is registered, which is also when it connects to
  // the session bus.
  ASSERT_TRUE(g_application_register(application, nullptr, nullptr));
  PhotoTask task;
  task.id = "42";
  task.taskType = kTaskTypeCache;
  task.orderId = "DEMO-1001";
  task.orderLineId = "L2";
  task.taskStatus = kStatusFailed;
  // Five of five failed and none succeeded, which is where the 0 / 5 and the 5 failures in the
  // expected body come from.
  task.totalCount = task.failCount = 5;
  task.message = "缓存失败";
  GNotification* notification = newTaskNotification(task);
  g_application_send_notification(application, taskNotificationId(task).c_str(), notification);
  g_object_unref(notification);
  // The handler is dispatched by the default main context of this same thread, so nothing arrives
  // until that context is run.
  waitFor(&received);
  ASSERT_TRUE(received);

  const char* appId = nullptr;
  const char* id = nullptr;
  GVariant* fields = nullptr;
  // The two ids are borrowed from the received tuple, while the dictionary comes with a reference
  // of its own. The strings looked up in it are borrowed in turn, so both variants are released
  // only after the last comparison.
  g_variant_get(received, "(&s&s@a{sv})", &appId, &id, &fields);
  EXPECT_STREQ(appId, "com.lumixi.selection.bustest");
  EXPECT_STREQ(id, "task-42");
  const char* title = nullptr;
  const char* body = nullptr;
  const char* priority = nullptr;
  EXPECT_TRUE(g_variant_lookup(fields, "title", "&s", &title));
  EXPECT_TRUE(g_variant_lookup(fields, "body", "&s", &body));
  EXPECT_TRUE(g_variant_lookup(fields, "priority", "&s", &priority));
  EXPECT_STREQ(title, "缓存失败");
  EXPECT_STREQ(body, "订单 DEMO-1001 / 订单行 L2：已缓存 0 / 5 张，失败 5 张");
  EXPECT_STREQ(priority, "high");
  // Clicking it activates the application: no action of its own.
  EXPECT_FALSE(g_variant_lookup_value(fields, "default-action", nullptr));
  g_variant_unref(fields);
  g_variant_unref(received);

  // Dropped before TearDown, because g_test_dbus_down() waits for the shared session connection to
  // go away.
  g_object_unref(application);
  g_dbus_node_info_unref(node);
  g_object_unref(server);
}

}  // namespace
}  // namespace lum::mac
