#include "utf8.h"

#include <glib.h>

namespace lum::mac {

bool IsValidUtf8(std::string_view text) {
  // With an explicit length GLib refuses embedded NUL bytes as well.
  return text.empty() || g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace lum::mac
