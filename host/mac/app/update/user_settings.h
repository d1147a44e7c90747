#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lum::mac {

// The application's per-user settings: the group [settings] of the key file
// settings.ini in the application support directory. Read afresh at every
// call; the application never writes it.
std::filesystem::path userSettingsPath();

// The text of `key`, or nullopt when the file, the group or the key is
// missing or the file cannot be read. Any thread.
std::optional<std::string> userSetting(const char* key,
                                       const std::filesystem::path& file = userSettingsPath());

}  // namespace lum::mac
