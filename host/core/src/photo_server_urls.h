#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum {

// Addresses on the studio's photo server. `serverUrl` is the address as the
// user gave it and goes through normalizeServerUrl first; every id becomes
// one percent-encoded path segment, so no id can reach another path.

// base/api/photos/orders/<orderId>/lines/<orderLineId>/manifest
std::string photoManifestUrl(std::string_view serverUrl, std::string_view orderId, std::string_view orderLineId);
// base/api/photos/<photoId>/<kind>, kind being "raw", "preview", "thumb" or
// "original".
std::string photoFileUrl(std::string_view serverUrl, std::string_view photoId, std::string_view kind);
// The photoFileUrl of a photo reference "zet-photo://<kind>/<photoId>"; a
// kind other than "raw", "preview", "thumb" and "original" reads as
// "original". Nullopt when `source` is no reference (no prefix, no "/" after
// it, or an empty id): such a source is a local path.
std::optional<std::string> photoReferenceUrl(std::string_view source, std::string_view serverUrl);

}  // namespace lum
