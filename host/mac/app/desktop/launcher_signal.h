#pragma once

#include <gio/gio.h>

#include "desktop/launcher_progress.h"

namespace lum::mac {

// The D-Bus signal docks and taskbars read for an application's icon
// (com.canonical.Unity.LauncherEntry "Update"): sends `entry` from
// `objectPath` as "progress", "progress-visible", "count" and
// "count-visible" for "application://<desktopFileId>". Any thread.
void sendLauncherEntry(GDBusConnection* bus, const char* objectPath, const char* desktopFileId,
                       const LauncherEntry& entry);

}  // namespace lum::mac
