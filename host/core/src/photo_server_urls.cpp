#include "photo_server_urls.h"

#include "photo_task.h"
#include "url_text.h"

namespace lum {

std::string photoManifestUrl(std::string_view serverUrl, std::string_view orderId, std::string_view orderLineId) {
  return normalizeServerUrl(serverUrl) + "/api/photos/orders/" + percentEncodePathSegment(orderId) + "/lines/" +
         percentEncodePathSegment(orderLineId) + "/manifest";
}

std::string photoFileUrl(std::string_view serverUrl, std::string_view photoId, std::string_view kind) {
  return normalizeServerUrl(serverUrl) + "/api/photos/" + percentEncodePathSegment(photoId) + "/" +
         percentEncodePathSegment(kind);
}

}  // namespace lum
