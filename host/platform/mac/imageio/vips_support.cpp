/*
 * Starts libvips at most once per process, keeps the outcome for later callers, and empties its
 * error buffer on request.
 */
#include "imageio/vips_support.h"

#include <mutex>

namespace lum::mac {

bool StartVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = vips_init("lum") == 0;
    if (!started) return;
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
  });
  return started;
}

void ClearVipsError() { vips_error_clear(); }

}  // namespace lum::mac
