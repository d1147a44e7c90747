/*
 * Funnels the shell's messages and the core's callback into g_log under one domain.
 */
#include "shell_log.h"

#include <glib.h>

#include <string>

namespace lum::mac {
namespace {

constexpr char kDomain[] = "lum-selection";

void write(GLogLevelFlags level, std::string_view text) {
  // A string_view need not end in NUL, which "%s" requires, so the text is copied first.
  const std::string message(text);
  g_log(kDomain, level, "%s", message.c_str());
}

}  // namespace

void logMessage(std::string_view text) { write(G_LOG_LEVEL_MESSAGE, text); }

void logWarning(std::string_view text) { write(G_LOG_LEVEL_WARNING, text); }

void logDebug(std::string_view text) { write(G_LOG_LEVEL_DEBUG, text); }

// The core's level is only printed; every message is logged at GLib's message level.
void lumHostLog(int level, const char* message, void*) {
  if (message) g_log(kDomain, G_LOG_LEVEL_MESSAGE, "[lum %d] %s", level, message);
}

}  // namespace lum::mac
