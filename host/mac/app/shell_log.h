#pragma once

#include <string_view>

namespace lum::mac {

// The shell's diagnostics, written through GLib logging (domain
// "lum-selection"). Any thread.
void logMessage(std::string_view text);
void logWarning(std::string_view text);
// Shown only with G_MESSAGES_DEBUG set (to "all" or "lum-selection").
void logDebug(std::string_view text);

// The core's log callback: "[lum LEVEL] MESSAGE"; nothing without a message.
void lumHostLog(int level, const char* message, void* userData);

}  // namespace lum::mac
