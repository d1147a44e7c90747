#include "cache/cache_tasks.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "byte_units.h"
#include "cache/cache_order_line.h"
#include "cache/photo_download.h"
#include "cache/photo_manifest.h"
#include "disk_checks.h"
#include "failure.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_cache_usage.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "photo_tasks/task_sync.h"
#include "saturating.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCacheTaskType = "cache";
constexpr char kWaitingMessage[] = "等待缓存";
constexpr char kRunningMessage[] = "缓存中";
constexpr char kDoneMessage[] = "缓存完成";
// The space a photo's preview and thumbnail are reckoned to take.
constexpr std::uint64_t kBytesPerPhoto = kMiB;
// When the disk is short, order directories older than this go first.
constexpr int kShortDiskRetentionDays = 30;
constexpr int kSizeLimitPasses = 3;

// One task's run: what it reads once from its order and payload.
struct CacheRun {
  std::string taskId;
  const Json& order;
  const Json& payload;
  fs::path root;
  CacheOrderLine line;
  fs::path orderDir;
  std::string serverUrl;
  std::string token;
  int sizeLimitGb;
  int retentionDays;

  bool Canceled() const { return PhotoTaskPoolInstance().IsCanceled(taskId); }
  void Sync() const { SyncTask(payload, order, taskId); }
  void Fail(const std::string& message) const { FailTask(payload, order, taskId, message); }
  void FinishCanceled() const { FinishCanceledTask(payload, order, taskId); }
  // Both limits set: the cache is kept to its size.
  bool SizeLimited() const { return sizeLimitGb > 0 && retentionDays > 0; }
};

// The size limit (GiB) and retention (days) of a payload; 0 or less: none.
int SizeLimitGb(const Json& payload) { return payload["cacheMaxSizeGb"].asInt(); }
int RetentionDays(const Json& payload) { return payload["cacheRetentionDays"].asInt(); }

CacheRun ReadRun(const std::string& taskId, const Json& order, const Json& payload, const fs::path& root) {
  CacheOrderLine line = ReadCacheOrderLine(order, ReadTenantId(payload));
  fs::path orderDir = line.OrderDir(root);
  return CacheRun{taskId,
                  order,
                  payload,
                  root,
                  std::move(line),
                  std::move(orderDir),
                  payload["serverUrl"].asString(),
                  payload["serverToken"].asString(),
                  SizeLimitGb(payload),
                  RetentionDays(payload)};
}

PhotoTask NewCacheTask(const std::string& taskId, const Json& order, const fs::path& orderDir) {
  return newWaitingPhotoTask(taskId, std::string(kCacheTaskType), order, orderDir.string(), kWaitingMessage);
}

bool IsFileDone(const PhotoTaskFile& file) {
  return file.taskStatus == kStatusSuccess || file.taskStatus == kStatusDuplicate ||
         file.taskStatus == kStatusFailed;
}

bool IsFillingItsDir(const PhotoTask& task) {
  if (task.taskType != kCacheTaskType) return false;
  if (isUnfinishedPhotoTaskStatus(task.taskStatus)) return true;
  // A cancel marks the task failed at once; its worker finishes the photo
  // in hand first.
  return std::any_of(task.files.begin(), task.files.end(),
                     [](const PhotoTaskFile& file) { return file.taskStatus == kStatusRunning; });
}

// Every photo done and the task still running: the worker is writing the
// index and ends without another checkpoint.
bool IsWritingItsIndex(const PhotoTask& task) {
  return task.taskStatus == kStatusRunning && !task.files.empty() &&
         std::all_of(task.files.begin(), task.files.end(), IsFileDone);
}

std::vector<CacheManifestPhoto> CacheablePhotos(const PhotoManifest& manifest) {
  std::vector<CacheManifestPhoto> photos;
  std::copy_if(manifest.photos.begin(), manifest.photos.end(), std::back_inserter(photos),
               isCacheableManifestPhoto);
  return photos;
}

// The local image name of each photo: its sanitised file name, or, when an
// earlier photo of the line already has that name (names that differ only
// in unsafe characters), the name with the photo id before the extension,
// so no photo's image replaces another's.
std::vector<std::string> LocalFileNames(const std::vector<CacheManifestPhoto>& photos) {
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const CacheManifestPhoto& photo : photos) {
    std::string name = sanitizePathPart(photo.fileName);
    if (taken.contains(name)) {
      const fs::path plain(name);
      const std::string stem = plain.stem().string() + "-" + photo.photoId;
      const std::string extension = plain.extension().string();
      name = sanitizePathPart(stem + extension);
      for (int n = 2; taken.contains(name); ++n) name = sanitizePathPart(stem + "-" + std::to_string(n) + extension);
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

// Step 8 and 9 of a run: room on the disk and within the size limit for
// `needed` bytes, cleaning up as far as allowed.
bool MakeRoom(const CacheRun& run, std::uint64_t needed, std::string* error) {
  const std::uint64_t limit = run.sizeLimitGb > 0 ? static_cast<std::uint64_t>(run.sizeLimitGb) * kGiB : 0;
  const std::uint64_t target = needed > limit ? 0 : limit - needed;
  std::string spaceError;
  if (!checkFreeDiskSpace(run.root, needed, &spaceError)) {
    autoCleanupCache(run.root, 0, kShortDiskRetentionDays, CacheDirsInUse());
    if (run.SizeLimited()) enforceCacheSizeLimit(run.root, target, CacheDirsInUse());
    if (!checkFreeDiskSpace(run.root, needed, &spaceError)) return fail(error, spaceError + "（已自动清理缓存，仍不足）");
  }
  if (!run.SizeLimited()) return true;
  for (int pass = 0; pass < kSizeLimitPasses; ++pass) {
    const std::uint64_t usage = calculateCacheUsage(run.root).totalBytes;
    if (saturatingAdd(usage, needed) <= limit) break;
    autoCleanupCache(run.root, 0, run.retentionDays, CacheDirsInUse());
    enforceCacheSizeLimit(run.root, target, CacheDirsInUse());
    if (calculateCacheUsage(run.root).totalBytes >= usage) break;
  }
  const std::uint64_t usage = calculateCacheUsage(run.root).totalBytes;
  if (saturatingAdd(usage, needed) <= limit) return true;
  return fail(error, "磁盘空间不足：当前缓存占用 " + std::to_string(usage / kMiB) + " MB，本次需 " +
                         std::to_string(needed / kMiB) + " MB，上限 " + std::to_string(run.sizeLimitGb) +
                         " GB，已自动清理但空间仍不够");
}

// One cacheable photo with where its images go.
struct PhotoJob {
  const CacheManifestPhoto& photo;
  std::size_t index;  // 0-based position among the cacheable photos
  fs::path previewPath;
  fs::path thumbPath;
};

std::vector<PhotoTaskFile> TaskFiles(const CacheRun& run, const std::vector<CacheManifestPhoto>& photos) {
  std::vector<PhotoTaskFile> files;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    files.push_back({run.taskId + "-" + std::to_string(i + 1), photos[i].fileName, photos[i].rawUri,
                     run.orderDir.string(), std::string(kStatusWaiting), kWaitingMessage});
  }
  return files;
}

// Marks the photo's file running, unless a cancel got there first: both
// happen under the pool's lock, so a canceled task never starts a file.
bool StartFile(const CacheRun& run, const PhotoJob& job) {
  bool canceled = false;
  UpdateTask(run.taskId, [&](PhotoTask& task) {
    canceled = isTerminalPhotoTaskStatus(task.taskStatus);
    if (canceled || job.index >= task.files.size()) return;
    task.currentFileName = job.photo.fileName;
    task.files[job.index].taskStatus = kStatusRunning;
    task.files[job.index].message = kRunningMessage;
  });
  return !canceled;
}

PhotoCacheIndexPhoto IndexPhoto(const PhotoJob& job) {
  const CacheManifestPhoto& photo = job.photo;
  return {photo.photoId,          photo.fileName,      photo.rawUri,  photo.previewUri, photo.thumbUri,
          job.previewPath.string(), job.thumbPath.string(), photo.fileSize, photo.md5,     photo.updatedAt};
}

enum class Next { Continue, Stop };

// Step 11 for one photo: both images, the file's outcome, the syncs.
Next CachePhoto(const CacheRun& run, const PhotoJob& job, PhotoCacheIndex& index) {
  if (run.Canceled() || !StartFile(run, job)) {
    run.FinishCanceled();
    return Next::Stop;
  }
  run.Sync();
  std::string error;
  const bool stored =
      DownloadPhotoFile(run.serverUrl, run.token, job.photo, "preview", job.previewPath, &error) &&
      DownloadPhotoFile(run.serverUrl, run.token, job.photo, "thumb", job.thumbPath, &error);
  if (run.Canceled()) {
    run.FinishCanceled();
    return Next::Stop;
  }
  const bool diskFull = !stored && isDiskFullError(error);
  if (stored) index.photos.push_back(IndexPhoto(job));
  UpdateTask(run.taskId, [&](PhotoTask& task) {
    stored ? ++task.successCount : ++task.failCount;
    if (job.index < task.files.size()) {
      task.files[job.index].taskStatus = stored ? kStatusSuccess : kStatusFailed;
      task.files[job.index].message = stored ? kDoneMessage : error;
    }
    if (!diskFull) return;
    task.taskStatus = kStatusFailed;
    task.message = "磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存";
    task.finishedTime = nowMillisText();
    task.currentFileName.clear();
  });
  run.Sync();
  return diskFull ? Next::Stop : Next::Continue;
}

// The outcome row of a finished run.
void Finish(PhotoTask& task, std::size_t skipped) {
  if (task.failCount == 0) {
    task.taskStatus = kStatusSuccess;
    task.message = skipped == 0 ? kDoneMessage : "缓存完成，已跳过未上传原片";
  } else if (task.successCount == 0) {
    task.taskStatus = kStatusFailed;
    task.message = "缓存失败";
  } else {
    task.taskStatus = kStatusPartialSuccess;
    task.message = "部分缓存成功";
  }
  task.finishedTime = nowMillisText();
  task.currentFileName.clear();
}

PhotoCacheIndex NewIndex(const CacheRun& run, const std::string& serverVersion) {
  PhotoCacheIndex index;
  index.tenantId = run.line.tenantId;
  index.orderId = run.line.orderId;
  index.orderLineId = run.line.orderLineId;
  index.shootRound = run.line.shootRound;
  index.serverVersion = serverVersion;
  return index;
}

// Steps 7 to 14, once the manifest is in.
void CacheManifest(const CacheRun& run, const PhotoManifest& manifest) {
  const std::vector<CacheManifestPhoto> photos = CacheablePhotos(manifest);
  const std::size_t skipped = manifest.photos.size() - photos.size();
  std::string error;
  if (!MakeRoom(run, photos.size() * kBytesPerPhoto, &error)) return run.Fail(error);

  UpdateTask(run.taskId, [&](PhotoTask& task) {
    task.totalCount = static_cast<int>(photos.size());
    task.files = TaskFiles(run, photos);
  });
  run.Sync();

  PhotoCacheIndex index = NewIndex(run, manifest.version);
  const std::vector<std::string> names = LocalFileNames(photos);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const PhotoJob job{photos[i], i, run.orderDir / "preview" / names[i], run.orderDir / "thumb" / names[i]};
    if (CachePhoto(run, job, index) == Next::Stop) return;
  }
  if (run.Canceled()) return run.FinishCanceled();

  index.cachedAt = nowMillisText();
  if (!writeCacheIndex(run.orderDir, index, &error)) return run.Fail(error);
  UpdateTask(run.taskId, [skipped](PhotoTask& task) { Finish(task, skipped); });
  run.Sync();
}

struct TaskSeed {
  std::string taskId;
  Json order;
};

// Fails tasks that never got a worker; the page sees why.
void FailUnstarted(const std::vector<TaskSeed>& seeds, const std::string& message) {
  for (const TaskSeed& seed : seeds) {
    UpdateTask(seed.taskId, [&message](PhotoTask& task) {
      task.taskStatus = kStatusFailed;
      task.message = message;
      task.finishedTime = nowMillisText();
    });
  }
}

}  // namespace

bool UpdateTask(const std::string& taskId, const std::function<void(PhotoTask&)>& change) {
  return PhotoTaskPoolInstance().Update(taskId, change);
}

void FailTask(const Json& payload, const Json& order, const std::string& taskId, const std::string& message) {
  UpdateTask(taskId, [&message](PhotoTask& task) {
    task.taskStatus = kStatusFailed;
    task.message = message;
    task.finishedTime = nowMillisText();
    task.currentFileName.clear();
  });
  SyncTask(payload, order, taskId);
}

void FinishCanceledTask(const Json& payload, const Json& order, const std::string& taskId) {
  PhotoTask snapshot;
  const bool present = PhotoTaskPoolInstance().Get(taskId, &snapshot);
  const std::string message = canceledMessageForTaskType(present ? snapshot.taskType : kCacheTaskType);
  UpdateTask(taskId, [&message](PhotoTask& task) {
    applyPhotoTaskCancel(&task);
    for (PhotoTaskFile& file : task.files) {
      if (IsFileDone(file)) continue;
      file.taskStatus = kStatusFailed;
      file.message = message;
    }
  });
  SyncTask(payload, order, taskId);
}

void RunCacheTask(const std::string& taskId, const Json& order, const Json& payload, const fs::path& cacheRoot) {
  const CacheRun run = ReadRun(taskId, order, payload, cacheRoot);
  if (run.Canceled()) return run.FinishCanceled();
  UpdateTask(taskId, [](PhotoTask& task) {
    task.taskStatus = kStatusRunning;
    task.message = kRunningMessage;
  });
  run.Sync();
  if (run.Canceled()) return run.FinishCanceled();

  PhotoManifest manifest;
  std::string error;
  if (!FetchManifest(run.serverUrl, run.token, run.line.orderId, run.line.orderLineId, &manifest, &error)) {
    return run.Fail(error);
  }
  if (run.Canceled()) return run.FinishCanceled();
  CacheManifest(run, manifest);
}

Json StartPhotoCacheTasks(const Json& params, const fs::path& cacheRoot) {
  const Json& payload = params["payload"];
  const Json::Array& orders = payload["orders"].items();
  if (orders.empty()) throw std::runtime_error("请选择需要缓存的订单");
  const int sizeLimitGb = SizeLimitGb(payload);
  const int retentionDays = RetentionDays(payload);
  if (sizeLimitGb > 0 && retentionDays > 0) autoCleanupCache(cacheRoot, sizeLimitGb, retentionDays, CacheDirsInUse());

  const std::string tenantId = ReadTenantId(payload);
  std::vector<TaskSeed> seeds;
  Json ids = Json::array();
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const Json& order = orders[i];
    const std::string taskId = nextPhotoTaskId(kCacheTaskType, static_cast<int>(i + 1));
    PhotoTaskPoolInstance().Add(NewCacheTask(taskId, order, ReadCacheOrderLine(order, tenantId).OrderDir(cacheRoot)));
    seeds.push_back({taskId, order});
    ids.push(Json(taskId));
  }
  try {
    std::thread([seeds, payload = Json(payload), cacheRoot] {
      for (const TaskSeed& seed : seeds) RunCacheTask(seed.taskId, seed.order, payload, cacheRoot);
    }).detach();
  } catch (const std::system_error& startError) {
    const std::string message = std::string("无法启动缓存任务：") + startError.what();
    FailUnstarted(seeds, message);
    throw std::runtime_error(message);
  }
  return ids;
}

std::vector<fs::path> CacheDirsInUse() {
  std::vector<fs::path> dirs;
  for (const PhotoTask& task : PhotoTaskPoolInstance().List()) {
    if (IsFillingItsDir(task)) dirs.emplace_back(task.targetDir);
  }
  return dirs;
}

bool ReleaseCacheDir(const fs::path& orderDir, std::chrono::milliseconds limit) {
  constexpr auto kPollInterval = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const fs::path wanted = orderDir.lexically_normal();
  PhotoTaskPool& pool = PhotoTaskPoolInstance();
  for (;;) {
    bool filling = false;
    for (const PhotoTask& task : pool.List()) {
      if (!IsFillingItsDir(task) || fs::path(task.targetDir).lexically_normal() != wanted) continue;
      filling = true;
      if (!IsWritingItsIndex(task)) pool.Cancel(task.id);
    }
    if (!filling) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace lum::mac
