// The photo server's manifest, as a cache task reads it: whatever the server
// sends, every photo gets its own local name that stays one safe name in its
// folder, and every download address stays one photo's address on the same
// server.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "cache/photo_manifest.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_cache_status.h"
#include "photo_server_urls.h"

namespace {

constexpr std::string_view kServer = "http://10.0.0.2:18765";
constexpr std::string_view kPhotosBase = "http://10.0.0.2:18765/api/photos/";

void checkLocalNames(const std::vector<lum::CacheManifestPhoto>& photos) {
  const std::vector<std::string> names = lum::mac::LocalFileNames(photos);
  if (names.size() != photos.size()) std::abort();
  std::set<std::string> distinct;
  for (const std::string& name : names) {
    const bool oneName = !name.empty() && name != "." && name != ".." &&
                         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
    if (!oneName || lum::sanitizePathPart(name) != name || !distinct.insert(name).second) std::abort();
  }
}

// base/api/photos/<one segment>/<kind>, nothing more (an empty id, which
// names no photo, leaves the segment empty: the server answers 404).
void checkPhotoUrl(const std::string& photoId, std::string_view kind) {
  const std::string url = lum::photoFileUrl(kServer, photoId, kind);
  if (!url.starts_with(kPhotosBase) || !url.ends_with("/" + std::string(kind))) std::abort();
  const std::string_view segment =
      std::string_view(url).substr(kPhotosBase.size(), url.size() - kPhotosBase.size() - kind.size() - 1);
  if (segment.empty() != photoId.empty() || segment.find_first_of("/?#") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const lum::Json document = lum::Json::parse(text, &error);
  if (!error.empty()) return 0;
  const lum::mac::PhotoManifest manifest = lum::mac::ParsePhotoManifest(document);
  std::vector<lum::CacheManifestPhoto> cacheable;
  for (const lum::CacheManifestPhoto& photo : manifest.photos) {
    if (lum::isCacheableManifestPhoto(photo)) cacheable.push_back(photo);
  }
  checkLocalNames(cacheable);
  for (const lum::CacheManifestPhoto& photo : cacheable) {
    for (const std::string_view kind : {"thumb", "preview"}) checkPhotoUrl(photo.photoId, kind);
  }
  return 0;
}
