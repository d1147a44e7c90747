#include "cache/photo_download.h"

#include <system_error>

#include "disk_checks.h"
#include "photo_cache_status.h"
#include "photo_http.h"
#include "photo_server_urls.h"

namespace lum::mac {

namespace fs = std::filesystem;

namespace {

constexpr double kDownloadLimitSeconds = 300;

PhotoDownload Failed(std::string error, bool worthRetrying = false) { return {false, worthRetrying, std::move(error)}; }

}  // namespace

PhotoDownload DownloadPhotoFile(PhotoHttpClient& client, const std::string& serverUrl, const std::string& token,
                                const CacheManifestPhoto& photo, const std::string& kind, const fs::path& destination) {
  const fs::path folder = destination.parent_path();
  std::string error;
  if (!checkDiskWritable(folder, &error)) return Failed(error);
  std::error_code createError;
  fs::create_directories(folder, createError);
  if (createError) return Failed(translateDiskError(createError.message(), "创建缓存目录失败"));

  const PhotoHttpResult result =
      client.Download(photoFileUrl(serverUrl, photo.photoId, kind), token, kDownloadLimitSeconds, destination);
  const std::string what = "下载 " + kind + "/";
  if (result.timedOut) {
    return Failed(what + destination.filename().string() + " 超时（300 秒），请检查照片服务端网络连接", true);
  }
  if (result.ok) {
    if (IsHttpSuccess(result.statusCode)) return {true, false, ""};
    return Failed(what + photo.photoId + " 失败: HTTP " + std::to_string(result.statusCode),
                  result.statusCode >= 500);
  }
  if (result.connectFailed) return Failed(what + photo.photoId + " 连接失败，照片服务端可能未启动", true);
  return Failed(translateDiskError(result.error, what + photo.photoId + " 失败"));
}

}  // namespace lum::mac
