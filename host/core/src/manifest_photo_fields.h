#pragma once

#include "json_fields.h"
#include "photo_cache_status.h"

namespace lum {

// A photo's members in the photo server's manifest: one table for the
// server that writes them and the client that reads them.
inline constexpr JsonField<CacheManifestPhoto> kManifestPhotoFields[] = {
    {"photoId", &CacheManifestPhoto::photoId},
    {"fileName", &CacheManifestPhoto::fileName},
    {"rawUri", &CacheManifestPhoto::rawUri},
    {"previewUri", &CacheManifestPhoto::previewUri},
    {"thumbUri", &CacheManifestPhoto::thumbUri},
    {"md5", &CacheManifestPhoto::md5},
    {"updatedAt", &CacheManifestPhoto::updatedAt},
    {"fileSize", &CacheManifestPhoto::fileSize},
};

// The upload flags that follow them, booleans on the wire.
struct ManifestUploadFlag {
  const char* key;
  int CacheManifestPhoto::*member;
};
inline constexpr ManifestUploadFlag kManifestUploadFlags[] = {
    {"complete", &CacheManifestPhoto::complete},
    {"rawUploaded", &CacheManifestPhoto::rawUploaded},
    {"previewUploaded", &CacheManifestPhoto::previewUploaded},
    {"thumbUploaded", &CacheManifestPhoto::thumbUploaded},
};

}  // namespace lum
