/*
 * Answers the page's photo cache commands. RegisterCache() binds each command name to a handler
 * along with a copy of the cache root and, where running cache tasks matter, the shared
 * TaskRuntime. Handlers for order lines turn the payload into a CacheOrderLine, find its directory
 * under the root and read its index; handlers for images resolve the payload to one cached file. A
 * handler returns its answer as Json or throws an exception with a text. Nothing is remembered
 * here between calls: the state lies on disk and in the runtime.
 */
#include "cache.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "cache/cache_order_line.h"
#include "cache/cache_tasks.h"
#include "cache/cached_photo.h"
#include "cache/photo_originals.h"
#include "task_runtime/task_runtime.h"
#include "cache/photo_manifest.h"
#include "command_dispatcher.h"
#include "common/file_base64.h"
#include "common/opener.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_cache_status.h"
#include "photo_cache_usage.h"
#include "utf8.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

using RootHandler = Json (*)(const Json& params, const fs::path& cacheRoot);
using TaskHandler = Json (*)(const Json& params, const fs::path& cacheRoot, TaskRuntime& runtime);

// How long clearing an order line waits for the cache tasks filling it to
// stop: they finish the photo in hand first.
constexpr std::chrono::seconds kReleaseLimit{30};

// Each handler gets its own copy of the root.
Handler WithRoot(RootHandler handler, const fs::path& cacheRoot) {
  return [handler, cacheRoot](const Json& params) { return handler(params, cacheRoot); };
}

Handler WithTasks(TaskHandler handler, const fs::path& cacheRoot, const std::shared_ptr<TaskRuntime>& runtime) {
  // The captured shared_ptr keeps the runtime alive for as long as the handler exists. It must not
  // be null, since each call dereferences it.
  return [handler, cacheRoot, runtime](const Json& params) { return handler(params, cacheRoot, *runtime); };
}

// The order-line item of the page: what the index says, or the "no cache"
// shape when `index` is null.
Json OrderLineItem(const CacheOrderLine& line, const fs::path& orderDir, const PhotoCacheIndex* index) {
  Json item = Json::object();
  item.set("orderId", Json(line.orderId));
  item.set("orderLineId", Json(line.orderLineId));
  item.set("shootRound", Json(line.shootRound));
  item.set("hasCache", Json(index != nullptr));
  item.set("cachedAt", index ? Json(index->cachedAt) : Json());
  item.set("photoCount", Json(index ? index->photos.size() : 0));
  // The size is measured on disk while the count comes from the index. Without an index the
  // directory is not walked, so files left in it are reported as 0 bytes.
  item.set("totalBytes", Json(index ? dirSize(orderDir) : 0));
  item.set("cacheDir", Json(orderDir.string()));
  return item;
}

// Calls `visit` for each order line of the payload's "orders", in order.
template <typename Visit>
Json MapOrderLines(const Json& params, Visit visit) {
  const Json& payload = params["payload"];
  // The tenant is read once from the payload and applies to all of its orders.
  const std::string tenantId = ReadTenantId(payload);
  Json items = Json::array();
  // An exception from `visit` ends the whole command, and the items gathered so far are dropped.
  for (const Json& order : payload["orders"].items()) items.push(visit(ReadCacheOrderLine(order, tenantId)));
  return items;
}

Json GetRootDir(const Json&, const fs::path& cacheRoot) { return Json(cacheRoot.string()); }

Json OpenRootDir(const Json&, const fs::path& cacheRoot) {
  const std::string root = cacheRoot.string();
  std::error_code error;
  // The directory may not exist before the first photo is cached, and the file manager needs
  // something to open. An existing directory is not an error.
  fs::create_directories(cacheRoot, error);
  if (error) throw std::runtime_error("无法创建缓存目录 '" + root + "'：" + error.message());
  // File names on Linux are plain bytes, so the root can be invalid UTF-8; such a path is refused
  // before the file manager is asked.
  if (!isValidUtf8(root)) throw std::runtime_error("路径不是合法 UTF-8：" + root);
  std::string launchError;
  if (!OpenInFileManager(root, &launchError)) {
    throw std::runtime_error("打开缓存目录失败 '" + root + "'：" + (launchError.empty() ? "未知错误" : launchError));
  }
  return Json();
}

Json GetUsage(const Json&, const fs::path& cacheRoot) {
  const CacheUsage usage = calculateCacheUsage(cacheRoot);
  Json result = Json::object();
  result.set("totalBytes", Json(usage.totalBytes));
  result.set("orderCount", Json(usage.orderCount));
  result.set("cacheRoot", Json(cacheRoot.string()));
  return result;
}

Json Cleanup(const Json& params, const fs::path& cacheRoot, TaskRuntime& runtime) {
  // The directories leased by running tasks go along with the limits, so the cleanup knows which
  // ones are in use.
  const CacheCleanupResult cleanup = autoCleanupCache(cacheRoot, params["cacheMaxSizeGb"].asInt(),
                                                      params["cacheRetentionDays"].asInt(), runtime.LeasedDirs());
  Json result = Json::object();
  result.set("expiredCount", Json(cleanup.expiredCount));
  result.set("sizeEnforcedCount", Json(cleanup.sizeEnforcedCount));
  result.set("freedBytes", Json(cleanup.freedBytes));
  result.set("message", Json(cleanup.message));
  return result;
}

Json CheckLocalStatus(const Json& params, const fs::path& cacheRoot) {
  return MapOrderLines(params, [&cacheRoot](const CacheOrderLine& line) {
    PhotoCacheIndex index;
    // Works from the disk alone, without asking the server. The reason for a failed read is not
    // requested: a missing index and an unreadable one both give hasCache false.
    const bool hasCache =
        readCacheIndex(cacheRoot, line.tenantId, line.orderId, line.orderLineId, line.shootRound, &index, nullptr);
    return OrderLineItem(line, line.OrderDir(cacheRoot), hasCache ? &index : nullptr);
  });
}

Json ClearCache(const Json& params, const fs::path& cacheRoot, TaskRuntime& runtime) {
  return MapOrderLines(params, [&cacheRoot, &runtime](const CacheOrderLine& line) {
    const fs::path orderDir = line.OrderDir(cacheRoot);
    // The tasks have to let go of the directory before it is removed, or they could write new
    // photos into it during the deletion. The limit applies to each order line on its own, so
    // clearing three lines may wait up to 90 s.
    if (!runtime.ReleaseDir(orderDir, kReleaseLimit)) {
      throw std::runtime_error("删除缓存目录失败 '" + orderDir.string() + "': 缓存任务仍在写入该目录，请稍后重试");
    }
    std::error_code error;
    removeOrderDir(cacheRoot, orderDir, error);
    // A failure here stops the command midway: if the second of three lines fails, the first is
    // already deleted, the third is untouched, and the page gets the error instead of the items.
    if (error) {
      throw std::runtime_error("删除缓存目录失败 '" + orderDir.string() + "': " + error.message());
    }
    // Passing no index gives the item its empty shape: hasCache false, cachedAt null, zero photos
    // and zero bytes.
    return OrderLineItem(line, orderDir, nullptr);
  });
}

// An absent text becomes JSON null, so the member is still present in the answer.
Json OptionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// The order line's cache against the server's manifest; an unreachable
// server is a state of the answer, not an error.
Json GetCacheStatus(const Json& params, const fs::path& cacheRoot) {
  const Json& payload = params["payload"];
  // Here the payload itself describes the order line; there is no "orders" list as in the commands
  // that go through MapOrderLines.
  const CacheOrderLine line = ReadCacheOrderLine(payload, ReadTenantId(payload));
  PhotoManifest manifest;
  std::string serverError;
  const bool reachable = FetchManifest(payload["serverUrl"].asString(), payload["serverToken"].asString(),
                                       line.orderId, line.orderLineId, &manifest, &serverError);
  PhotoCacheIndex index;
  // The local index is read even when the server was not reached, so the status can still be
  // worked out from what is on disk.
  const bool hasIndex =
      readCacheIndex(cacheRoot, line.tenantId, line.orderId, line.orderLineId, line.shootRound, &index, nullptr);
  // The version is passed on only after a successful fetch, so nothing a failed one may have left
  // in `manifest` is taken for the server's version.
  const CacheStatusResult status = resolveCacheStatus(reachable, hasIndex ? &index : nullptr, manifest.photos,
                                                      reachable ? manifest.version : std::string());
  Json result = Json::object();
  result.set("status", Json(cacheStatusText(status.status)));
  result.set("totalCount", Json(status.totalCount));
  result.set("cachedCount", Json(status.cachedCount));
  result.set("serverVersion", OptionalText(status.serverVersion));
  result.set("cachedAt", OptionalText(status.cachedAt));
  result.set("message", Json(status.message));
  // Why the server was not reached (its HTTP status, a refused connection,
  // a time-out), for the page to explain.
  if (!reachable) result.set("serverError", Json(serverError));
  return result;
}

Json ReadImage(const Json& params, const fs::path& cacheRoot) {
  const std::string path = ResolveCachedImagePath(params["payload"], cacheRoot);
  std::string base64;
  FileReadFailure failure;
  // The whole file is held in memory as Base64, about a third larger than on disk: 3 MB become 4
  // MB. read_photo_cache_image_path avoids this by returning just the path.
  if (!ReadFileBase64(path, &base64, &failure)) throw std::runtime_error("读取缓存照片失败 '" + path + "'");
  return Json(std::move(base64));
}

Json ReadImagePath(const Json& params, const fs::path& cacheRoot) {
  return Json(ResolveCachedImagePath(params["payload"], cacheRoot));
}

Json FetchOriginal(const Json& params, const fs::path& cacheRoot) {
  return Json(FetchPhotoOriginal(params["payload"], cacheRoot).string());
}

}  // namespace

// Both image commands go through here, so the same payload leads them to the same file. A kind of
// "thumb" picks the thumbnail; any other text picks the preview.
std::string ResolveCachedImagePath(const Json& payload, const fs::path& cacheRoot) {
  const CachedPhoto photo = FindCachedPhoto(payload, cacheRoot);
  return CachedFileOf(photo, payload["kind"].stringValue() == "thumb" ? photo.entry.localThumbPath
                                                                       : photo.entry.localPreviewPath);
}

// The names are the contract with the callers of the dispatcher: renaming one here breaks the
// calls that use it. The handlers copy the root and the pointer, so the arguments need not outlive
// this call.
void RegisterCache(CommandDispatcher& dispatcher, const fs::path& cacheRoot, const std::shared_ptr<TaskRuntime>& runtime) {
  dispatcher.Register("get_photo_cache_root_dir", WithRoot(GetRootDir, cacheRoot));
  dispatcher.Register("open_photo_cache_root_dir", WithRoot(OpenRootDir, cacheRoot));
  dispatcher.Register("get_photo_cache_usage", WithRoot(GetUsage, cacheRoot));
  dispatcher.Register("cleanup_photo_cache", WithTasks(Cleanup, cacheRoot, runtime));
  dispatcher.Register("check_local_cache_status", WithRoot(CheckLocalStatus, cacheRoot));
  dispatcher.Register("clear_photo_cache", WithTasks(ClearCache, cacheRoot, runtime));
  dispatcher.Register("get_photo_cache_status", WithRoot(GetCacheStatus, cacheRoot));
  dispatcher.Register("start_photo_cache_tasks", WithTasks(StartPhotoCacheTasks, cacheRoot, runtime));
  dispatcher.Register("read_photo_cache_image", WithRoot(ReadImage, cacheRoot));
  dispatcher.Register("read_photo_cache_image_path", WithRoot(ReadImagePath, cacheRoot));
  dispatcher.Register("fetch_photo_original", WithRoot(FetchOriginal, cacheRoot));
}

}  // namespace lum::mac
