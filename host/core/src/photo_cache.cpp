/*
 * Maps an order line's identity to a directory below the cache root and converts that directory's
 * index between JSON text and PhotoCacheIndex. Writing creates the directory, serialises the index
 * and replaces the file; reading builds the same path, loads the text and parses it. Two field
 * tables drive both directions, so a key is spelled once. Deletion stands apart: it takes a
 * finished order directory and checks its parents against the root before removing anything.
 */
#include "photo_cache.h"

#include <system_error>

#include "failure.h"
#include "replacing_file.h"
#include "json.h"
#include "json_fields.h"
#include "paths.h"
#include "regular_file.h"
#include "session_roots.h"
#include "text_trim.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

constexpr char kIndexFileName[] = "cache-index.json";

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

// Follows links, and answers false instead of throwing when the status cannot be read.
bool isRegularFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Used by both indexFromJson and toJson: a photo field left out here is neither saved nor loaded,
// with no error to show for it.
constexpr JsonField<PhotoCacheIndexPhoto> kPhotoFields[] = {
    {"photoId", &PhotoCacheIndexPhoto::photoId},
    {"fileName", &PhotoCacheIndexPhoto::fileName},
    {"serverRawUri", &PhotoCacheIndexPhoto::serverRawUri},
    {"serverPreviewUri", &PhotoCacheIndexPhoto::serverPreviewUri},
    {"serverThumbUri", &PhotoCacheIndexPhoto::serverThumbUri},
    {"localPreviewPath", &PhotoCacheIndexPhoto::localPreviewPath},
    {"localThumbPath", &PhotoCacheIndexPhoto::localThumbPath},
    {"fileSize", &PhotoCacheIndexPhoto::fileSize},
    {"md5", &PhotoCacheIndexPhoto::md5},
    {"updatedAt", &PhotoCacheIndexPhoto::updatedAt},
};

// `photos` is missing on purpose: it is an array, which toJson and indexFromJson handle element by
// element.
constexpr JsonField<PhotoCacheIndex> kIndexFields[] = {
    {"tenantId", &PhotoCacheIndex::tenantId},
    {"orderId", &PhotoCacheIndex::orderId},
    {"orderLineId", &PhotoCacheIndex::orderLineId},
    {"shootRound", &PhotoCacheIndex::shootRound},
    {"source", &PhotoCacheIndex::source},
    {"serverVersion", &PhotoCacheIndex::serverVersion},
    {"cachedAt", &PhotoCacheIndex::cachedAt},
};

PhotoCacheIndex indexFromJson(const Json& root) {
  PhotoCacheIndex index;
  readJsonFields<PhotoCacheIndex>(root, kIndexFields, index);
  for (const Json& element : root["photos"].items()) {
    // Added before its fields are read, so an element with nothing readable still counts as a
    // photo with default values.
    PhotoCacheIndexPhoto& photo = index.photos.emplace_back();
    readJsonFields<PhotoCacheIndexPhoto>(element, kPhotoFields, photo);
    // An emptied path makes filesExist answer false, so such a photo counts as not cached.
    for (std::string* path : {&photo.localPreviewPath, &photo.localThumbPath}) {
      if (hasNulByte(*path)) path->clear();
    }
  }
  return index;
}

}  // namespace

std::string sanitizePathPart(std::string_view text) {
  std::string part(trimBlank(text));
  for (char& c : part) {
    if (isUnsafePathByte(c)) c = '_';
  }
  // These names would point at the parent level or at the directory itself. "../x" has already
  // become ".._x" and passes as an ordinary name.
  if (part.empty() || part == "." || part == "..") return "默认商品";
  return part;
}

// Parts are sanitised before they are joined, so a separator inside an ID cannot add a level:
// tenant "t1", order "A/1", line "2", round 1 give root/t1/A_1_2_1. The cleanup walk relies on
// this fixed depth of two.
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
  writeJsonFields<PhotoCacheIndex>(*this, kIndexFields, root);
  Json photoList = Json::array();
  for (const PhotoCacheIndexPhoto& photo : photos) {
    Json element = Json::object();
    writeJsonFields<PhotoCacheIndexPhoto>(photo, kPhotoFields, element);
    photoList.push(std::move(element));
  }
  root.set("photos", std::move(photoList));
  return root.dump(2, InvalidUtf8::Keep);
}

bool PhotoCacheIndex::fromJson(std::string_view text, PhotoCacheIndex* out, std::string* error) {
  std::string parseError;
  const Json root = Json::parse(text, &parseError);
  // The error text, not the returned value, tells unparsable input from a valid root of another
  // kind.
  if (!parseError.empty()) return fail(error, "解析缓存索引失败：" + parseError);
  if (!root.isObject()) return fail(error, "缓存索引格式不对：根节点不是对象");
  if (out) *out = indexFromJson(root);
  return true;
}

bool writeCacheIndex(const fs::path& orderDir, const PhotoCacheIndex& index, std::string* error) {
  std::error_code createError;
  // Must come before the replacement, whose temporary sibling needs the directory. An existing
  // directory returns false without an error, so only `createError` is tested.
  fs::create_directories(orderDir, createError);
  if (createError) return fail(error, "创建缓存目录失败：" + createError.message());
  const fs::path file = cacheIndexPath(orderDir);
  if (!replaceFileContents(file, index.toJson())) return fail(error, "写入缓存索引失败：" + file.string());
  return true;
}

bool readCacheIndex(const fs::path& root, std::string_view tenantId, std::string_view orderId,
                    std::string_view orderLineId, int shootRound, PhotoCacheIndex* out, std::string* error) {
  std::string text;
  // The cause of a read failure is dropped, so the caller sees one message for it; a file that
  // reads but does not parse gets fromJson's message instead.
  if (!readRegularFile(cacheIndexPath(cacheOrderDir(root, tenantId, orderId, orderLineId, shootRound)), &text,
                       nullptr)) {
    return fail(error, std::string(kNotCachedMessage));
  }
  return PhotoCacheIndex::fromJson(text, out, error);
}

std::uintmax_t removeOrderDir(const fs::path& root, const fs::path& orderDir, std::error_code& error) {
  // Looks at the entry itself, so a link whose target is gone is still found and removed.
  const fs::file_status status = fs::symlink_status(orderDir, error);
  if (status.type() == fs::file_type::not_found || error == std::errc::filename_too_long) {
    // The status call may report an error along with not_found; left set, it would turn "nothing
    // there" into a failure.
    error.clear();
    return 0;
  }
  if (error) return 0;
  // Only the parents are resolved: remove_all takes a link away, not its target.
  if (!isPathAllowed(root, orderDir.parent_path().native())) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return 0;
  }
  // Another deletion of the same directory makes remove_all stop at an entry
  // it took first. Trying again removes what is left; every such stop means
  // the other deletion went on, so the tries come to an end.
  std::uintmax_t removed = 0;
  do {
    removed = fs::remove_all(orderDir, error);
  } while (error == std::errc::no_such_file_or_directory);
  // On an error remove_all returns the largest uintmax_t, which must not pass for a count.
  return error ? 0 : removed;
}

}  // namespace lum
