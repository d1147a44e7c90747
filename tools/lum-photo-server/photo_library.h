#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json.h"

namespace lum::server {

// One photo of an order line as its folder holds it now.
struct PhotoFile {
  std::string photoId;
  std::string orderId;
  std::string orderLineId;
  // As listed: a file still arriving as "NAME.uploading" is listed as NAME.
  std::string fileName;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // since the Unix epoch
  bool uploading = false;
};

// "p" + the first 16 hex digits of MD5("<orderId>/<orderLineId>/<fileName>"):
// the same across restarts, and the same before and after an upload ends.
std::string PhotoIdOf(const std::string& orderId, const std::string& orderLineId, const std::string& fileName);

// The photos folder ROOT/<orderId>/<orderLineId>/<files>, read afresh on
// every call: every regular file whose name does not start with "." is a
// photo. Symbolic links are never followed, so nothing outside ROOT is
// served. Any thread.
class PhotoLibrary {
 public:
  explicit PhotoLibrary(std::filesystem::path root) : root_(std::move(root)) {}
  PhotoLibrary(const PhotoLibrary&) = delete;
  PhotoLibrary& operator=(const PhotoLibrary&) = delete;

  // The manifest of one order line ({"version", "orderId", "orderLineId",
  // "photos"}), or nullopt when the folder does not exist. File checksums
  // are kept for as long as a file keeps its size and modification time.
  std::optional<Json> Manifest(const std::string& orderId, const std::string& orderLineId);

  // The photo with `photoId` as the folder holds it now, or nullopt.
  std::optional<PhotoFile> Find(const std::string& photoId);

 private:
  struct Checksum {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string md5;
  };
  // Where a photo id was last met: its order line and listed name.
  struct KnownPhoto {
    std::string orderId;
    std::string orderLineId;
    std::string fileName;
  };

  std::string Md5Of(const PhotoFile& photo);
  void Remember(const PhotoFile& photo);
  std::optional<KnownPhoto> KnownPhotoOf(const std::string& photoId);

  const std::filesystem::path root_;
  std::mutex mutex_;
  std::unordered_map<std::string, Checksum> checksums_;  // by path; guarded by mutex_
  std::unordered_map<std::string, KnownPhoto> known_;    // by photo id; guarded by mutex_
};

}  // namespace lum::server
