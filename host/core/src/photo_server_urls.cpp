/*
 * Turns ids and photo references into photo server addresses as plain text, with no request made;
 * normalizeServerUrl leaves no trailing slash on the base, which is why each path appended here
 * begins with one.
 */
#include "photo_server_urls.h"

#include <algorithm>
#include <iterator>

#include "photo_task.h"
#include "url_text.h"

namespace lum {
namespace {

constexpr std::string_view kPhotoReferencePrefix = "zet-photo://";
constexpr std::string_view kPhotoKinds[] = {"raw", "preview", "thumb", "original"};

}  // namespace

std::string photoManifestUrl(std::string_view serverUrl, std::string_view orderId, std::string_view orderLineId) {
  return normalizeServerUrl(serverUrl) + "/api/photos/orders/" + percentEncodePathSegment(orderId) + "/lines/" +
         percentEncodePathSegment(orderLineId) + "/manifest";
}

std::string photoFileUrl(std::string_view serverUrl, std::string_view photoId, std::string_view kind) {
  return normalizeServerUrl(serverUrl) + "/api/photos/" + percentEncodePathSegment(photoId) + "/" +
         percentEncodePathSegment(kind);
}

std::optional<std::string> photoReferenceUrl(std::string_view source, std::string_view serverUrl) {
  if (!source.starts_with(kPhotoReferencePrefix)) return std::nullopt;
  const std::string_view rest = source.substr(kPhotoReferencePrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) return std::nullopt;
  std::string_view kind = rest.substr(0, slash);
  if (std::find(std::begin(kPhotoKinds), std::end(kPhotoKinds), kind) == std::end(kPhotoKinds)) kind = "original";
  return photoFileUrl(serverUrl, rest.substr(slash + 1), kind);
}

}  // namespace lum
