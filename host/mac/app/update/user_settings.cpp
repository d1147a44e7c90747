/*
 * Looks up one string in a GLib key file that is loaded and freed within the call.
 */
#include "update/user_settings.h"

#include <glib.h>

#include "paths.h"

namespace lum::mac {
namespace {

constexpr char kGroup[] = "settings";

}  // namespace

std::filesystem::path userSettingsPath() { return lum::appSupportDir() / "settings.ini"; }

std::optional<std::string> userSetting(const char* key, const std::filesystem::path& file) {
  GKeyFile* settings = g_key_file_new();
  std::optional<std::string> value;
  // Errors are not requested, so a missing file, group or key all leave `value` empty in the same
  // way.
  if (g_key_file_load_from_file(settings, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (char* text = g_key_file_get_string(settings, kGroup, key, nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_free(settings);
  return value;
}

}  // namespace lum::mac
