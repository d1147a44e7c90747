/*
 * Packs a launcher entry into the signal's "(sa{sv})" body and broadcasts it from the given object
 * path. The badge's visibility is not a field of the entry but follows from the count, so a count
 * of 0 hides it.
 */
#include "desktop/launcher_signal.h"

#include <string>

namespace lum::mac {

void sendLauncherEntry(GDBusConnection* bus, const char* objectPath, const char* desktopFileId,
                       const LauncherEntry& entry) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(entry.progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(entry.progressVisible));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(entry.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(entry.count > 0));
  const std::string appUri = std::string("application://") + desktopFileId;
  // The null destination addresses no single receiver, and the null error pointer means a failed
  // send is not reported. g_variant_new consumes the builder and the emit call takes the floating
  // variant, so nothing is left to free.
  g_dbus_connection_emit_signal(bus, nullptr, objectPath, "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", appUri.c_str(), &properties), nullptr);
}

}  // namespace lum::mac
