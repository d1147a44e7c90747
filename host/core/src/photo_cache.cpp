#include "photo_cache.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "file_replace.h"
#include "json.h"
#include "text_trim.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

constexpr char kIndexFileName[] = "cache-index.json";

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// NUL is replaced too: the system cuts a path at NUL, so "..\0x" would
// otherwise name "..".
bool isUnsafePathByte(char c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case '\0':
      return true;
    default:
      return false;
  }
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

Json photoToJson(const PhotoCacheIndexPhoto& photo) {
  Json out = Json::object();
  out.set("photoId", Json(photo.photoId));
  out.set("fileName", Json(photo.fileName));
  out.set("serverRawUri", Json(photo.serverRawUri));
  out.set("serverPreviewUri", Json(photo.serverPreviewUri));
  out.set("serverThumbUri", Json(photo.serverThumbUri));
  out.set("localPreviewPath", Json(photo.localPreviewPath));
  out.set("localThumbPath", Json(photo.localThumbPath));
  out.set("fileSize", Json(photo.fileSize));
  out.set("md5", Json(photo.md5));
  out.set("updatedAt", Json(photo.updatedAt));
  return out;
}

PhotoCacheIndexPhoto photoFromJson(const Json& value) {
  PhotoCacheIndexPhoto photo;
  photo.photoId = value["photoId"].asString();
  photo.fileName = value["fileName"].asString();
  photo.serverRawUri = value["serverRawUri"].asString();
  photo.serverPreviewUri = value["serverPreviewUri"].asString();
  photo.serverThumbUri = value["serverThumbUri"].asString();
  photo.localPreviewPath = value["localPreviewPath"].asString();
  photo.localThumbPath = value["localThumbPath"].asString();
  photo.fileSize = value["fileSize"].asInt64();
  photo.md5 = value["md5"].asString();
  photo.updatedAt = value["updatedAt"].asString();
  return photo;
}

PhotoCacheIndex indexFromJson(const Json& root) {
  PhotoCacheIndex index;
  index.tenantId = root["tenantId"].asString();
  index.orderId = root["orderId"].asString();
  index.orderLineId = root["orderLineId"].asString();
  index.shootRound = root["shootRound"].asInt(index.shootRound);
  index.source = root["source"].asString(index.source);
  index.serverVersion = root["serverVersion"].asString();
  index.cachedAt = root["cachedAt"].asString();
  for (const Json& photo : root["photos"].items()) index.photos.push_back(photoFromJson(photo));
  return index;
}

}  // namespace

std::string sanitizePathPart(std::string_view text) {
  std::string part(trimBlank(text));
  for (char& c : part) {
    if (isUnsafePathByte(c)) c = '_';
  }
  if (part.empty() || part == "." || part == "..") return "默认商品";
  return part;
}

fs::path cacheOrderDir(const fs::path& root, std::string_view tenantId, std::string_view orderId,
                       std::string_view orderLineId, int shootRound) {
  return root / sanitizePathPart(tenantId) /
         (sanitizePathPart(orderId) + "_" + sanitizePathPart(orderLineId) + "_" + std::to_string(shootRound));
}

fs::path cacheIndexPath(const fs::path& orderDir) { return orderDir / kIndexFileName; }

int shootRoundFromJson(const Json& value) {
  const int round = value.asInt(1);
  return round >= 2 ? round : 1;
}

bool PhotoCacheIndexPhoto::filesExist() const {
  return isRegularFile(localPreviewPath) && isRegularFile(localThumbPath);
}

std::string PhotoCacheIndex::toJson() const {
  Json root = Json::object();
  root.set("tenantId", Json(tenantId));
  root.set("orderId", Json(orderId));
  root.set("orderLineId", Json(orderLineId));
  root.set("shootRound", Json(shootRound));
  root.set("source", Json(source));
  root.set("serverVersion", Json(serverVersion));
  root.set("cachedAt", Json(cachedAt));
  Json photoList = Json::array();
  for (const PhotoCacheIndexPhoto& photo : photos) photoList.push(photoToJson(photo));
  root.set("photos", std::move(photoList));
  return root.dump(2);
}

bool PhotoCacheIndex::fromJson(std::string_view text, PhotoCacheIndex* out, std::string* error) {
  std::string parseError;
  const Json root = Json::parse(text, &parseError);
  if (!parseError.empty()) return fail(error, "解析缓存索引失败：" + parseError);
  if (!root.isObject()) return fail(error, "缓存索引格式不对：根节点不是对象");
  if (out) *out = indexFromJson(root);
  return true;
}

bool writeCacheIndex(const fs::path& orderDir, const PhotoCacheIndex& index, std::string* error) {
  std::error_code createError;
  fs::create_directories(orderDir, createError);
  if (createError) return fail(error, "创建缓存目录失败：" + createError.message());
  const fs::path file = cacheIndexPath(orderDir);
  if (!replaceFileContents(file, index.toJson())) return fail(error, "写入缓存索引失败：" + file.string());
  return true;
}

bool readCacheIndex(const fs::path& root, std::string_view tenantId, std::string_view orderId,
                    std::string_view orderLineId, int shootRound, PhotoCacheIndex* out, std::string* error) {
  std::ifstream in(cacheIndexPath(cacheOrderDir(root, tenantId, orderId, orderLineId, shootRound)),
                   std::ios::binary);
  if (!in) return fail(error, std::string(kNotCachedMessage));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return PhotoCacheIndex::fromJson(text, out, error);
}

}  // namespace lum
