#pragma once

#include <filesystem>
#include <string>

namespace lum {
struct CacheManifestPhoto;
}  // namespace lum

namespace lum::mac {

// Downloads one image of `photo` ("preview" or "thumb") from the photo
// server into `destination` (300 s at most), creating its folder. True when
// the server answered 2xx and the file is in place; otherwise false with the
// message for the user in `error`, and an earlier file at the destination
// stays as it was. Blocks; safe on any thread.
bool DownloadPhotoFile(const std::string& serverUrl, const std::string& token, const CacheManifestPhoto& photo,
                       const std::string& kind, const std::filesystem::path& destination, std::string* error);

}  // namespace lum::mac
