#include "cache/photo_download.h"

#include <cstdint>
#include <system_error>

#include "byte_units.h"
#include "disk_checks.h"
#include "export/export_io.h"
#include "photo_cache_status.h"
#include "photo_http.h"
#include "photo_server_urls.h"
#include "photo_task.h"

namespace lum::mac {

namespace fs = std::filesystem;

namespace {

constexpr double kDownloadLimitSeconds = 300;
// The most bytes an image may have. A thumbnail is a small JPEG (one of
// 320 px takes some 30 KB), a preview one of at most a few thousand pixels
// (one of 2048 px at most some 4 MB). The caps leave room well above that,
// while an answer that never ends stops there instead of filling the disk
// for the whole time limit.
constexpr std::uint64_t kMaxThumbBytes = 4 * kMiB;
constexpr std::uint64_t kMaxPreviewBytes = 32 * kMiB;

std::uint64_t MaxBytes(const std::string& kind) {
  if (kind == "thumb") return kMaxThumbBytes;
  if (kind == "original") return kMaxServerPhotoBytes;
  return kMaxPreviewBytes;
}

PhotoDownload Failed(std::string error, bool worthRetrying = false) { return {false, worthRetrying, std::move(error)}; }

}  // namespace

PhotoDownload DownloadPhotoFile(PhotoHttpClient& client, const std::string& serverUrl, const std::string& token,
                                const CacheManifestPhoto& photo, const std::string& kind, const fs::path& destination,
                                const StopCheck& stop) {
  const fs::path folder = destination.parent_path();
  std::string error;
  if (!checkDiskWritable(folder, &error)) return Failed(error);
  std::error_code createError;
  fs::create_directories(folder, createError);
  if (createError) return Failed(translateDiskError(createError.message(), "创建缓存目录失败"));

  const DownloadSettings settings{MaxBytes(kind), stop};
  const PhotoHttpResult result = client.Download(photoFileUrl(serverUrl, photo.photoId, kind), token,
                                                 kDownloadLimitSeconds, destination, settings);
  const std::string what = "下载 " + kind + "/";
  if (result.stopped) return Failed(canceledMessageForTaskType(kTaskTypeCache));
  // A broken server or a portal answers the same the next time.
  if (result.tooLarge || result.headersTooLarge || result.textBody) {
    return Failed(what + photo.photoId + " 失败：" + result.error);
  }
  if (result.timedOut) {
    return Failed(what + destination.filename().string() + " 超时（300 秒），请检查照片服务端网络连接", true);
  }
  if (result.ok) {
    if (IsHttpSuccess(result.statusCode)) return {true, false, ""};
    return Failed(what + photo.photoId + " 失败: HTTP " + std::to_string(result.statusCode),
                  result.statusCode >= 500);
  }
  // Once the answer began, the server runs: the answer broke off (a reset,
  // a short body, a malformed chunk).
  if (result.connectFailed && result.statusCode > 0) {
    return Failed(what + photo.photoId + " 失败：应答中途断开（" + result.error + "），请检查照片服务端和网络", true);
  }
  if (result.connectFailed) return Failed(what + photo.photoId + " 连接失败，照片服务端可能未启动", true);
  return Failed(translateDiskError(result.error, what + photo.photoId + " 失败"));
}

}  // namespace lum::mac
