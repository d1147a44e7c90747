#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace lum {
struct CacheManifestPhoto;
}  // namespace lum

namespace lum::mac {

class PhotoHttpClient;

// How one download ended: the file in place, or the message for the user
// and whether trying again may help (the connection failed or dropped, the
// time ran out, or the server answered 5xx).
struct PhotoDownload {
  bool stored = false;
  bool worthRetrying = false;
  std::string error;
};

// Downloads one image of `photo` ("preview", "thumb" or "original") from
// the photo server into `destination` (300 s at most) on `client`'s
// connection, creating its folder. Stored when the server answered 2xx with
// an image within its kind's cap (thumbnails 4 MiB, previews 32 MiB,
// originals kMaxServerPhotoBytes) and the file is in place; otherwise an
// earlier file at the destination stays as it was.
// `stop` (see TaskRun::TransferStop) may end the download under way. Blocks;
// one call at a time per client.
PhotoDownload DownloadPhotoFile(PhotoHttpClient& client, const std::string& serverUrl, const std::string& token,
                                const CacheManifestPhoto& photo, const std::string& kind,
                                const std::filesystem::path& destination, const std::function<bool()>& stop);

}  // namespace lum::mac
