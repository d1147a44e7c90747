#pragma once

#include <string>
#include <vector>

#include "photo_cache_status.h"
#include "photo_http.h"

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

// One order line's manifest on the photo server.
struct PhotoManifest {
  std::string version;
  std::vector<CacheManifestPhoto> photos;
};

// The manifest in a parsed document, tolerantly: a root that is not an
// object gives an empty manifest; members of another kind read as "", 0 or
// -1 (the upload flags take true as 1, false as 0 and numbers truncated).
PhotoManifest ParsePhotoManifest(const Json& document);

// The local image name of each photo: its sanitised file name, or, when an
// earlier photo of the line already has that name (names that differ only
// in unsafe characters), the name with the photo id before the extension,
// so no photo's image replaces another's.
std::vector<std::string> LocalFileNames(const std::vector<CacheManifestPhoto>& photos);

// Fetches and parses the manifest of an order line (30 s at most). False
// with the message for the user in `error` when the server is unreachable,
// slow, answers outside 2xx or sends a body that does not parse; `out` is
// replaced only on success. `stop`, asked as the answer arrives (and about
// once a second when nothing does), ends the fetch early as a failure.
// Blocks; safe on any thread.
bool FetchManifest(const std::string& serverUrl, const std::string& token, const std::string& orderId,
                   const std::string& orderLineId, PhotoManifest* out, std::string* error,
                   const StopCheck& stop = {});

}  // namespace lum::mac
