#include "photo_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include "checksum.h"
#include "manifest_photo_fields.h"
#include "photo_cache_status.h"
#include "utf8.h"

namespace lum::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUploadingSuffix = ".uploading";

// A name the scan lists: hidden names ("." and ".." among them) are not,
// and names JSON cannot carry are not either.
bool IsListedName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos && isValidUtf8(name);
}

bool IsRealDirectory(const fs::path& dir) {
  struct stat info;
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> ListedSubdirectories(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (IsListedName(name) && IsRealDirectory(entry.path())) names.push_back(std::move(name));
  }
  return names;
}

std::optional<PhotoFile> PhotoAt(const fs::path& file, const std::string& orderId, const std::string& orderLineId) {
  const std::string name = file.filename().string();
  struct stat info;
  if (!IsListedName(name) || lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  PhotoFile photo;
  photo.orderId = orderId;
  photo.orderLineId = orderLineId;
  photo.uploading = name.size() > kUploadingSuffix.size() && name.ends_with(kUploadingSuffix);
  photo.fileName = photo.uploading ? name.substr(0, name.size() - kUploadingSuffix.size()) : name;
  photo.photoId = PhotoIdOf(orderId, orderLineId, photo.fileName);
  photo.path = file;
  photo.size = static_cast<std::uint64_t>(info.st_size);
  photo.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return photo;
}

// The photos of one order line in file-name order; nullopt when there is no
// such folder. A file that has finished arriving hides its ".uploading"
// twin, which would otherwise share its id.
std::optional<std::vector<PhotoFile>> ScanOrderLine(const fs::path& root, const std::string& orderId,
                                                    const std::string& orderLineId) {
  if (!IsListedName(orderId) || !IsListedName(orderLineId)) return std::nullopt;
  const fs::path dir = root / orderId / orderLineId;
  if (!IsRealDirectory(root / orderId) || !IsRealDirectory(dir)) return std::nullopt;
  std::vector<PhotoFile> photos;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (std::optional<PhotoFile> photo = PhotoAt(entry.path(), orderId, orderLineId)) {
      photos.push_back(std::move(*photo));
    }
  }
  std::sort(photos.begin(), photos.end(), [](const PhotoFile& a, const PhotoFile& b) {
    return a.fileName != b.fileName ? a.fileName < b.fileName : !a.uploading && b.uploading;
  });
  photos.erase(std::unique(photos.begin(), photos.end(),
                           [](const PhotoFile& a, const PhotoFile& b) { return a.fileName == b.fileName; }),
               photos.end());
  return photos;
}

// Changes with any file's name, size or modification time.
std::string VersionOf(const std::vector<PhotoFile>& photos) {
  std::string text;
  for (const PhotoFile& photo : photos) {
    text += photo.path.filename().string();
    text += '\0' + std::to_string(photo.size) + '\0' + std::to_string(photo.modifiedNs) + '\n';
  }
  return Md5Hex(text);
}

Json ManifestPhotoJson(const PhotoFile& photo, std::string md5) {
  CacheManifestPhoto row;
  row.photoId = photo.photoId;
  row.fileName = photo.fileName;
  row.rawUri = "zet-photo://raw/" + photo.photoId;
  row.previewUri = "zet-photo://preview/" + photo.photoId;
  row.thumbUri = "zet-photo://thumb/" + photo.photoId;
  row.md5 = std::move(md5);
  row.updatedAt = std::to_string(photo.modifiedNs / 1'000'000);
  row.fileSize = static_cast<std::int64_t>(photo.size);
  Json out = Json::object();
  writeJsonFields<CacheManifestPhoto>(row, kManifestPhotoFields, out);
  // A photo is uploaded whole or not yet.
  for (const ManifestUploadFlag& flag : kManifestUploadFlags) out.set(flag.key, Json(!photo.uploading));
  return out;
}

const PhotoFile* FindIn(const std::vector<PhotoFile>& photos, const std::string& photoId) {
  const auto found =
      std::find_if(photos.begin(), photos.end(), [&](const PhotoFile& photo) { return photo.photoId == photoId; });
  return found == photos.end() ? nullptr : &*found;
}

}  // namespace

std::string PhotoIdOf(const std::string& orderId, const std::string& orderLineId, const std::string& fileName) {
  // Appended rather than "p" + ...: GCC 12 warns falsely (-Wrestrict) about
  // inserting in front of a temporary in Release builds.
  std::string id = "p";
  id += Md5Hex(orderId + "/" + orderLineId + "/" + fileName).substr(0, 16);
  return id;
}

std::optional<Json> PhotoLibrary::Manifest(const std::string& orderId, const std::string& orderLineId) {
  const std::optional<std::vector<PhotoFile>> photos = ScanOrderLine(root_, orderId, orderLineId);
  if (!photos) return std::nullopt;
  Json list = Json::array();
  for (const PhotoFile& photo : *photos) {
    Remember(photo);
    list.push(ManifestPhotoJson(photo, Md5Of(photo)));
  }
  Json manifest = Json::object();
  manifest.set("version", VersionOf(*photos));
  manifest.set("orderId", orderId);
  manifest.set("orderLineId", orderLineId);
  manifest.set("photos", std::move(list));
  return manifest;
}

std::optional<PhotoFile> PhotoLibrary::Find(const std::string& photoId) {
  // Most requests name a photo already seen: look at its file alone (the
  // finished one first, as a scan would), and scan the whole tree only for
  // an id not met before or moved away. A line of thousands of photos is
  // fetched one photo per request; a scan each time made that quadratic.
  if (const std::optional<KnownPhoto> known = KnownPhotoOf(photoId)) {
    const fs::path folder = root_ / known->orderId / known->orderLineId;
    for (const std::string& name : {known->fileName, known->fileName + std::string(kUploadingSuffix)}) {
      const std::optional<PhotoFile> photo = PhotoAt(folder / name, known->orderId, known->orderLineId);
      if (photo && photo->photoId == photoId) return photo;
    }
  }
  std::optional<PhotoFile> found;
  for (const std::string& orderId : ListedSubdirectories(root_)) {
    for (const std::string& orderLineId : ListedSubdirectories(root_ / orderId)) {
      const std::optional<std::vector<PhotoFile>> photos = ScanOrderLine(root_, orderId, orderLineId);
      if (!photos) continue;
      for (const PhotoFile& photo : *photos) Remember(photo);
      if (const PhotoFile* photo = FindIn(*photos, photoId); photo && !found) found = *photo;
    }
  }
  return found;
}

std::string PhotoLibrary::Md5Of(const PhotoFile& photo) {
  const std::string key = photo.path.string();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = checksums_.find(key);
    if (known != checksums_.end() && known->second.size == photo.size &&
        known->second.modifiedNs == photo.modifiedNs) {
      return known->second.md5;
    }
  }
  std::string md5;
  std::string error;
  if (!FileMd5Hex(photo.path, &md5, &error)) {
    // Listed all the same: the client sees the empty checksum and the file
    // fails again when it is fetched.
    std::fprintf(stderr, "lum-photo-server: %s\n", error.c_str());
    return {};
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  checksums_[key] = Checksum{photo.size, photo.modifiedNs, md5};
  return md5;
}

void PhotoLibrary::Remember(const PhotoFile& photo) {
  const std::lock_guard<std::mutex> lock(mutex_);
  known_[photo.photoId] = KnownPhoto{photo.orderId, photo.orderLineId, photo.fileName};
}

std::optional<PhotoLibrary::KnownPhoto> PhotoLibrary::KnownPhotoOf(const std::string& photoId) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto known = known_.find(photoId);
  if (known == known_.end()) return std::nullopt;
  return known->second;
}

}  // namespace lum::server
