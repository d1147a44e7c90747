// An order line's cache-index.json, as the host reads it back: whatever the
// file holds, what reads comes out again the same once written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "photo_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lum::PhotoCacheIndex index;
  std::string error;
  if (!lum::PhotoCacheIndex::fromJson(text, &index, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string written = index.toJson();
  lum::PhotoCacheIndex reread;
  if (!lum::PhotoCacheIndex::fromJson(written, &reread, &error)) std::abort();
  if (reread.toJson() != written) std::abort();
  return 0;
}
