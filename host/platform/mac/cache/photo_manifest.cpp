#include "cache/photo_manifest.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "byte_units.h"
#include "failure.h"
#include "json.h"
#include "manifest_photo_fields.h"
#include "photo_cache.h"
#include "photo_http.h"
#include "photo_server_urls.h"
#include "saturating.h"

namespace lum::mac {
namespace {

constexpr double kManifestLimitSeconds = 30;
// What a manifest may cost. A line of 2,000 photos takes about 1 MB and
// 40,000 values; the caps leave room for lines ten times that, while a
// hostile or broken answer can no longer take the machine's memory: 16 MiB
// of body, and at most 2 million values (each "," separates two), counted
// before any of them is built.
constexpr std::uint64_t kManifestMaxBytes = 16 * kMiB;
constexpr std::size_t kManifestMaxValues = 2'000'000;

// 1 or 0 for a bool, the number truncated, -1 when the manifest says nothing.
int ReadUploadFlag(const Json& value) {
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isNumber()) return truncateSaturated<int>(value.asDouble());
  return -1;
}

}  // namespace

std::vector<std::string> LocalFileNames(const std::vector<CacheManifestPhoto>& photos) {
  std::unordered_set<std::string> taken;
  // The next number to try after each name with an id: a manifest that
  // lists one name and id many times must not try every number before the
  // free one again for each photo.
  std::unordered_map<std::string, int> nextNumber;
  std::vector<std::string> names;
  for (const CacheManifestPhoto& photo : photos) {
    std::string name = sanitizePathPart(photo.fileName);
    if (taken.contains(name)) {
      const std::filesystem::path plain(name);
      const std::string stem = plain.stem().string() + "-" + photo.photoId;
      const std::string extension = plain.extension().string();
      name = sanitizePathPart(stem + extension);
      int& n = nextNumber.try_emplace(name, 2).first->second;
      while (taken.contains(name)) name = sanitizePathPart(stem + "-" + std::to_string(n++) + extension);
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

PhotoManifest ParsePhotoManifest(const Json& document) {
  PhotoManifest manifest;
  manifest.version = document["version"].asString();
  for (const Json& element : document["photos"].items()) {
    CacheManifestPhoto& photo = manifest.photos.emplace_back();
    readJsonFields<CacheManifestPhoto>(element, kManifestPhotoFields, photo);
    for (const ManifestUploadFlag& flag : kManifestUploadFlags) photo.*flag.member = ReadUploadFlag(element[flag.key]);
  }
  return manifest;
}

bool FetchManifest(const std::string& serverUrl, const std::string& token, const std::string& orderId,
                   const std::string& orderLineId, PhotoManifest* out, std::string* error, const StopCheck& stop) {
  HttpGetSettings settings;
  settings.badUrlMessage = "照片服务端地址不合法";
  settings.maxBodyBytes = kManifestMaxBytes;
  settings.stop = stop;
  const PhotoHttpResult result =
      HttpGet(photoManifestUrl(serverUrl, orderId, orderLineId), token, kManifestLimitSeconds, settings);
  if (result.timedOut) return fail(error, "拉取照片清单超时（30 秒），请检查照片服务端是否正常");
  if (result.tooLarge || static_cast<std::size_t>(std::count(result.body.begin(), result.body.end(), ',')) >=
                             kManifestMaxValues) {
    return fail(error, "照片清单过大（上限 16 MB、200 万项），已停止读取，请检查照片服务端");
  }
  if (result.headersTooLarge) return fail(error, "拉取照片清单失败：" + result.error);
  if (!result.ok && result.statusCode > 0) return fail(error, "照片清单读取中途断开: " + result.error);
  if (!result.ok) return fail(error, "照片服务端连接失败: " + result.error);
  if (!IsHttpSuccess(result.statusCode)) {
    return fail(error, "照片服务端返回异常: HTTP " + std::to_string(result.statusCode));
  }
  std::string parseError;
  const Json document = Json::parse(result.body, &parseError);
  if (!parseError.empty()) return fail(error, "解析照片清单失败：" + parseError);
  if (out) *out = ParsePhotoManifest(document);
  return true;
}

}  // namespace lum::mac
