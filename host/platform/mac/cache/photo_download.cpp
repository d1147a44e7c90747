#include "cache/photo_download.h"

#include <system_error>

#include "disk_checks.h"
#include "failure.h"
#include "photo_cache_status.h"
#include "photo_http.h"
#include "photo_server_urls.h"

namespace lum::mac {

namespace fs = std::filesystem;

namespace {
constexpr double kDownloadLimitSeconds = 300;
}  // namespace

bool DownloadPhotoFile(const std::string& serverUrl, const std::string& token, const CacheManifestPhoto& photo,
                       const std::string& kind, const fs::path& destination, std::string* error) {
  const fs::path folder = destination.parent_path();
  if (!checkDiskWritable(folder, error)) return false;
  std::error_code createError;
  fs::create_directories(folder, createError);
  if (createError) return fail(error, translateDiskError(createError.message(), "创建缓存目录失败"));

  const PhotoHttpResult result =
      PhotoHttpDownload(photoFileUrl(serverUrl, photo.photoId, kind), token, kDownloadLimitSeconds, destination);
  const std::string what = "下载 " + kind + "/";
  if (result.timedOut) {
    return fail(error, what + destination.filename().string() + " 超时（300 秒），请检查照片服务端网络连接");
  }
  if (result.ok) {
    if (IsHttpSuccess(result.statusCode)) return true;
    return fail(error, what + photo.photoId + " 失败: HTTP " + std::to_string(result.statusCode));
  }
  if (result.connectFailed) return fail(error, what + photo.photoId + " 连接失败，照片服务端可能未启动");
  return fail(error, translateDiskError(result.error, what + photo.photoId + " 失败"));
}

}  // namespace lum::mac
