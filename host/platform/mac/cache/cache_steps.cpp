#include "cache/cache_steps.h"

#include <algorithm>
#include <set>

#include "byte_units.h"
#include "cache/cache_order_line.h"
#include "cache/cache_room.h"
#include "cache/photo_download.h"
#include "cache/photo_manifest.h"
#include "disk_checks.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_task.h"
#include "photo_tasks/task_run.h"
#include "photo_tasks/task_steps.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kWaitingMessage[] = "等待缓存";
constexpr char kRunningMessage[] = "缓存中";
constexpr char kDoneMessage[] = "缓存完成";
// The space a photo's preview and thumbnail are reckoned to take.
constexpr std::uint64_t kBytesPerPhoto = kMiB;

bool IsFileDone(const PhotoTaskFile& file) {
  return file.taskStatus == kStatusSuccess || file.taskStatus == kStatusDuplicate ||
         file.taskStatus == kStatusFailed;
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

// The outcome row of a finished run.
void SetOutcome(PhotoTask& task, std::size_t skipped) {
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

class CacheSteps : public TaskSteps {
 public:
  CacheSteps(const Json& order, const Json& payload, fs::path cacheRoot, std::function<std::vector<fs::path>()> inUse)
      : line_(ReadCacheOrderLine(order, ReadTenantId(payload))),
        root_(std::move(cacheRoot)),
        orderDir_(line_.OrderDir(root_)),
        serverUrl_(payload["serverUrl"].asString()),
        token_(payload["serverToken"].asString()),
        limits_{payload["cacheMaxSizeGb"].asInt(), payload["cacheRetentionDays"].asInt()},
        inUse_(std::move(inUse)) {}

  const char* RunningMessage() const override { return kRunningMessage; }
  bool Prepare(TaskRun& run) override;
  std::size_t ItemCount() const override { return photos_.size(); }
  Next Step(TaskRun& run, std::size_t item) override;
  void Finish(TaskRun& run) override;
  void FinishCanceled(TaskRun& run) override;

 private:
  std::vector<PhotoTaskFile> TaskFiles(const std::string& taskId) const;
  bool StartFile(TaskRun& run, std::size_t item);
  Json FileExtra(std::size_t item, bool stored) const;

  const CacheOrderLine line_;
  const fs::path root_;
  const fs::path orderDir_;
  const std::string serverUrl_;
  const std::string token_;
  const CacheLimits limits_;
  const std::function<std::vector<fs::path>()> inUse_;
  std::string serverVersion_;
  std::vector<CacheManifestPhoto> photos_;
  std::vector<std::string> localNames_;
  std::size_t skipped_ = 0;
  std::vector<PhotoCacheIndexPhoto> stored_;
};

bool CacheSteps::Prepare(TaskRun& run) {
  PhotoManifest manifest;
  std::string error;
  if (!FetchManifest(serverUrl_, token_, line_.orderId, line_.orderLineId, &manifest, &error)) {
    run.Fail(error);
    return false;
  }
  if (run.Canceled()) {
    FinishCanceled(run);
    return false;
  }
  photos_ = CacheablePhotos(manifest);
  skipped_ = manifest.photos.size() - photos_.size();
  serverVersion_ = manifest.version;
  if (!MakeCacheRoom(root_, limits_, photos_.size() * kBytesPerPhoto, inUse_, &error)) {
    run.Fail(error);
    return false;
  }
  localNames_ = LocalFileNames(photos_);
  run.Update([this](PhotoTask& task) {
    task.totalCount = static_cast<int>(photos_.size());
    task.files = TaskFiles(task.id);
  });
  return true;
}

std::vector<PhotoTaskFile> CacheSteps::TaskFiles(const std::string& taskId) const {
  std::vector<PhotoTaskFile> files;
  files.reserve(photos_.size());
  for (std::size_t i = 0; i < photos_.size(); ++i) {
    files.push_back({taskId + "-" + std::to_string(i + 1), photos_[i].fileName, photos_[i].rawUri,
                     orderDir_.string(), std::string(kStatusWaiting), kWaitingMessage});
  }
  return files;
}

// What the page needs to show the photo: which one it is, and where its
// images are once stored.
Json CacheSteps::FileExtra(std::size_t item, bool stored) const {
  Json extra = Json::object();
  extra.set("photoId", Json(photos_[item].photoId));
  if (!stored) return extra;
  extra.set("localPreviewPath", Json((orderDir_ / "preview" / localNames_[item]).string()));
  extra.set("localThumbPath", Json((orderDir_ / "thumb" / localNames_[item]).string()));
  return extra;
}

// Marks the photo's file running, unless a cancel got there first: both
// happen under the pool's lock, so a canceled task never starts a file.
bool CacheSteps::StartFile(TaskRun& run, std::size_t item) {
  bool canceled = false;
  const TaskFileChange change{item, FileExtra(item, false)};
  run.Update(
      [&](PhotoTask& task) {
        canceled = isTerminalPhotoTaskStatus(task.taskStatus);
        if (canceled || item >= task.files.size()) return;
        task.currentFileName = photos_[item].fileName;
        task.files[item].taskStatus = kStatusRunning;
        task.files[item].message = kRunningMessage;
      },
      &change);
  return !canceled;
}

TaskSteps::Next CacheSteps::Step(TaskRun& run, std::size_t item) {
  if (!StartFile(run, item)) return Next::Canceled;
  const CacheManifestPhoto& photo = photos_[item];
  const fs::path previewPath = orderDir_ / "preview" / localNames_[item];
  const fs::path thumbPath = orderDir_ / "thumb" / localNames_[item];
  std::string error;
  const bool stored = DownloadPhotoFile(serverUrl_, token_, photo, "preview", previewPath, &error) &&
                      DownloadPhotoFile(serverUrl_, token_, photo, "thumb", thumbPath, &error);
  if (run.Canceled()) return Next::Canceled;
  if (stored) {
    stored_.push_back({photo.photoId, photo.fileName, photo.rawUri, photo.previewUri, photo.thumbUri,
                       previewPath.string(), thumbPath.string(), photo.fileSize, photo.md5, photo.updatedAt});
  }
  const bool diskFull = !stored && isDiskFullError(error);
  const TaskFileChange change{item, FileExtra(item, stored)};
  run.Update(
      [&](PhotoTask& task) {
        stored ? ++task.successCount : ++task.failCount;
        if (item < task.files.size()) {
          task.files[item].taskStatus = stored ? kStatusSuccess : kStatusFailed;
          task.files[item].message = stored ? kDoneMessage : error;
        }
        if (!diskFull) return;
        task.taskStatus = kStatusFailed;
        task.message = "磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存";
        task.finishedTime = nowMillisText();
        task.currentFileName.clear();
      },
      &change);
  return diskFull ? Next::Ended : Next::Continue;
}

// The index lists the photos stored this time, in manifest order, and
// replaces any earlier one: a line counts as cached only when it is whole.
void CacheSteps::Finish(TaskRun& run) {
  PhotoCacheIndex index;
  index.tenantId = line_.tenantId;
  index.orderId = line_.orderId;
  index.orderLineId = line_.orderLineId;
  index.shootRound = line_.shootRound;
  index.serverVersion = serverVersion_;
  index.cachedAt = nowMillisText();
  index.photos = std::move(stored_);
  std::string error;
  if (!writeCacheIndex(orderDir_, index, &error)) return run.Fail(error);
  run.Update([this](PhotoTask& task) { SetOutcome(task, skipped_); });
}

void CacheSteps::FinishCanceled(TaskRun& run) {
  const std::string message = canceledMessageForTaskType(kTaskTypeCache);
  run.Update([&message](PhotoTask& task) {
    applyPhotoTaskCancel(&task);
    for (PhotoTaskFile& file : task.files) {
      if (IsFileDone(file)) continue;
      file.taskStatus = kStatusFailed;
      file.message = message;
    }
  });
}

}  // namespace

std::unique_ptr<TaskSteps> NewCacheSteps(const Json& order, const Json& payload, const fs::path& cacheRoot,
                                         std::function<std::vector<fs::path>()> inUse) {
  return std::make_unique<CacheSteps>(order, payload, cacheRoot, std::move(inUse));
}

}  // namespace lum::mac
