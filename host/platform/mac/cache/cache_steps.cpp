#include "cache/cache_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "byte_units.h"
#include "cache/cache_order_line.h"
#include "cache/cache_room.h"
#include "cache/photo_download.h"
#include "cache/photo_manifest.h"
#include "common/slices.h"
#include "disk_checks.h"
#include "cache/background_signals.h"
#include "imageio/photo_signals_reader.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_http.h"
#include "photo_task.h"
#include "task_runtime/task_run.h"
#include "task_runtime/task_steps.h"
#include "signals_file.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kWaitingMessage[] = "等待缓存";
constexpr char kRunningMessage[] = "缓存中";
constexpr char kDoneMessage[] = "缓存完成";
constexpr char kUnchangedMessage[] = "本地已是最新，未重新下载";
// Downloads under way at once unless the request says otherwise; past the
// maximum a photo server on a studio's LAN only queues them.
constexpr int kDefaultParallel = 4;
constexpr int kMaxParallel = 8;
// A failed download that may pass on another try gets this many more, each
// after a longer pause.
constexpr int kRetries = 2;
constexpr auto kRetryBackOff = std::chrono::milliseconds(250);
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

// The outcome row of a finished run; photos kept from the earlier cache
// count as cached.
void SetOutcome(PhotoTask& task, std::size_t skipped) {
  if (task.failCount == 0) {
    task.taskStatus = kStatusSuccess;
    task.message = skipped == 0 ? kDoneMessage : "缓存完成，已跳过未上传原片";
  } else if (task.successCount + task.duplicateCount == 0) {
    task.taskStatus = kStatusFailed;
    task.message = "缓存失败";
  } else {
    task.taskStatus = kStatusPartialSuccess;
    task.message = "部分缓存成功";
  }
  task.finishedTime = nowMillisText();
  task.currentFileName.clear();
}

// A full disk ends the task: the photos not yet in, some perhaps with their
// thumbnail only, are not cached and count as failed.
void AbortForFullDisk(PhotoTask& task) {
  constexpr char kMessage[] = "磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存";
  for (PhotoTaskFile& file : task.files) {
    if (IsFileDone(file)) continue;
    file.taskStatus = kStatusFailed;
    file.message = kMessage;
    ++task.failCount;
  }
  task.taskStatus = kStatusFailed;
  task.message = kMessage;
  task.finishedTime = nowMillisText();
  task.currentFileName.clear();
}

// The earlier index's entry for `photo` when its files can stay: the same
// photo, unchanged on the server, stored where this run would store it.
const PhotoCacheIndexPhoto* Unchanged(const std::map<std::string, PhotoCacheIndexPhoto>& earlier,
                                      const CacheManifestPhoto& photo, const fs::path& previewPath,
                                      const fs::path& thumbPath) {
  const auto found = earlier.find(photo.photoId);
  if (found == earlier.end()) return nullptr;
  const PhotoCacheIndexPhoto& kept = found->second;
  const bool same = kept.md5 == photo.md5 && kept.fileSize == photo.fileSize && kept.updatedAt == photo.updatedAt &&
                    kept.localPreviewPath == previewPath.string() && kept.localThumbPath == thumbPath.string();
  return same && kept.filesExist() ? &kept : nullptr;
}

PhotoCacheIndexPhoto IndexEntry(const CacheManifestPhoto& photo, const fs::path& previewPath, const fs::path& thumbPath) {
  return {photo.photoId,        photo.fileName,     photo.rawUri,   photo.previewUri, photo.thumbUri,
          previewPath.string(), thumbPath.string(), photo.fileSize, photo.md5,        photo.updatedAt};
}

// Lends each running step a client of its own; clients outlive the steps
// that used them, so their connections serve the next.
class ClientShelf {
 public:
  class Loan {
   public:
    explicit Loan(ClientShelf& shelf) : shelf_(shelf), client_(shelf.Take()) {}
    ~Loan() { shelf_.Put(std::move(client_)); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    PhotoHttpClient& client() { return *client_; }

   private:
    ClientShelf& shelf_;
    std::unique_ptr<PhotoHttpClient> client_;
  };

 private:
  std::unique_ptr<PhotoHttpClient> Take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::make_unique<PhotoHttpClient>();
    std::unique_ptr<PhotoHttpClient> client = std::move(idle_.back());
    idle_.pop_back();
    return client;
  }
  void Put(std::unique_ptr<PhotoHttpClient> client) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(client));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<PhotoHttpClient>> idle_;  // guarded by mutex_
};

// How far one photo's two images are.
struct PhotoProgress {
  enum class Part : std::uint8_t { Pending, Stored, Failed };
  Part thumb = Part::Pending;
  Part preview = Part::Pending;
  bool settled = false;  // its outcome is recorded
};

class CacheSteps : public TaskSteps {
 public:
  CacheSteps(const Json& order, const Json& payload, fs::path cacheRoot, std::function<std::vector<fs::path>()> inUse)
      : line_(ReadCacheOrderLine(order, ReadTenantId(payload))),
        root_(std::move(cacheRoot)),
        orderDir_(line_.OrderDir(root_)),
        serverUrl_(payload["serverUrl"].asString()),
        token_(payload["serverToken"].asString()),
        limits_{payload["cacheMaxSizeGb"].asInt(), payload["cacheRetentionDays"].asInt()},
        onlyChanged_(payload["onlyChanged"].asBool(false)),
        parallel_(static_cast<std::size_t>(std::clamp(payload["parallelDownloads"].asInt(kDefaultParallel), 1,
                                                      kMaxParallel))),
        inUse_(std::move(inUse)) {}

  const char* RunningMessage() const override { return kRunningMessage; }
  bool Prepare(TaskRun& run) override;
  // Every thumbnail, then every preview.
  std::size_t ItemCount() const override { return 2 * fetched_.size(); }
  std::size_t Parallelism() const override { return parallel_; }
  Next Step(TaskRun& run, std::size_t item) override;
  void Finish(TaskRun& run) override;
  void FinishCanceled(TaskRun& run) override;

 private:
  fs::path PreviewPath(std::size_t photo) const { return orderDir_ / "preview" / localNames_[photo]; }
  fs::path ThumbPath(std::size_t photo) const { return orderDir_ / "thumb" / localNames_[photo]; }
  std::vector<PhotoTaskFile> TaskFiles(const std::string& taskId) const;
  void KeepUnchanged(TaskRun& run);
  bool StartFile(TaskRun& run, std::size_t photo);
  PhotoDownload Fetch(TaskRun& run, std::size_t photo, const char* kind);
  Next Landed(TaskRun& run, std::size_t photo, bool preview, const PhotoDownload& download);
  void Record(TaskRun& run, std::size_t photo, const PhotoDownload& download);
  void WriteSignals(const std::vector<std::size_t>& cached);
  Json FileExtra(std::size_t photo, bool thumb, bool preview) const;

  const CacheOrderLine line_;
  const fs::path root_;
  const fs::path orderDir_;
  const std::string serverUrl_;
  const std::string token_;
  const CacheLimits limits_;
  const bool onlyChanged_;
  const std::size_t parallel_;
  const std::function<std::vector<fs::path>()> inUse_;
  // Set by Prepare, read by the steps.
  std::string serverVersion_;
  std::vector<CacheManifestPhoto> photos_;
  std::vector<std::string> localNames_;
  std::size_t skipped_ = 0;
  std::vector<std::size_t> fetched_;  // the photos to download, in line order
  ClientShelf clients_;
  std::mutex mutex_;
  std::vector<PhotoProgress> progress_;                     // guarded by mutex_
  std::vector<std::optional<PhotoCacheIndexPhoto>> index_;  // guarded by mutex_
  // Read from each preview as it lands, or kept from the earlier cache.
  std::vector<std::optional<PhotoSignals>> signals_;  // guarded by mutex_
  // Last: it stops, and so stores nothing more, before the above go.
  BackgroundSignals signalsReader_{[this](std::size_t photo, PhotoSignals signals) {
    std::lock_guard lock(mutex_);
    signals_[photo] = std::move(signals);
  }};
};

bool CacheSteps::Prepare(TaskRun& run) {
  PhotoManifest manifest;
  std::string error;
  // A hung server must not hold a cancel for the fetch's 30 s.
  const bool fetched = FetchManifest(serverUrl_, token_, line_.orderId, line_.orderLineId, &manifest, &error,
                                     [&run] { return run.Canceled(); });
  if (run.Canceled()) {
    FinishCanceled(run);
    return false;
  }
  if (!fetched) {
    run.Fail(error);
    return false;
  }
  photos_ = CacheablePhotos(manifest);
  skipped_ = manifest.photos.size() - photos_.size();
  serverVersion_ = manifest.version;
  localNames_ = LocalFileNames(photos_);
  progress_.assign(photos_.size(), PhotoProgress{});
  index_.assign(photos_.size(), std::nullopt);
  signals_.assign(photos_.size(), std::nullopt);
  run.Update([this](PhotoTask& task) {
    task.totalCount = static_cast<int>(photos_.size());
    task.files = TaskFiles(task.id);
  });
  KeepUnchanged(run);
  if (!MakeCacheRoom(root_, limits_, fetched_.size() * kBytesPerPhoto, inUse_, &error)) {
    run.Fail(error);
    return false;
  }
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

// With "only what changed", photos whose images from the earlier cache are
// still right are kept ("duplicate") and only the others are fetched.
void CacheSteps::KeepUnchanged(TaskRun& run) {
  std::map<std::string, PhotoCacheIndexPhoto> earlier;
  PhotoCacheIndex index;
  if (onlyChanged_ &&
      readCacheIndex(root_, line_.tenantId, line_.orderId, line_.orderLineId, line_.shootRound, &index, nullptr)) {
    for (PhotoCacheIndexPhoto& photo : index.photos) earlier.emplace(photo.photoId, std::move(photo));
  }
  const std::map<std::string, PhotoSignals> earlierSignals =
      earlier.empty() ? std::map<std::string, PhotoSignals>() : readSignalsFile(orderDir_);
  for (std::size_t i = 0; i < photos_.size(); ++i) {
    const PhotoCacheIndexPhoto* kept = Unchanged(earlier, photos_[i], PreviewPath(i), ThumbPath(i));
    if (!kept) {
      fetched_.push_back(i);
      continue;
    }
    index_[i] = *kept;
    if (const auto found = earlierSignals.find(kept->photoId); found != earlierSignals.end()) {
      signals_[i] = found->second;
    }
    progress_[i].settled = true;
    const TaskFileChange change{i, FileExtra(i, true, true)};
    run.Update(
        [i](PhotoTask& task) {
          ++task.duplicateCount;
          task.files[i].taskStatus = kStatusDuplicate;
          task.files[i].message = kUnchangedMessage;
        },
        &change);
  }
}

// What the page needs to show the photo: which one it is, and where its
// images are once stored.
Json CacheSteps::FileExtra(std::size_t photo, bool thumb, bool preview) const {
  Json extra = Json::object();
  extra.set("photoId", Json(photos_[photo].photoId));
  if (thumb) extra.set("localThumbPath", Json(ThumbPath(photo).string()));
  if (preview) extra.set("localPreviewPath", Json(PreviewPath(photo).string()));
  return extra;
}

// Marks the photo's file running, unless a cancel got there first: both
// happen under the pool's lock, so a canceled task never starts a file.
bool CacheSteps::StartFile(TaskRun& run, std::size_t photo) {
  bool canceled = false;
  const TaskFileChange change{photo, FileExtra(photo, false, false)};
  run.Update(
      [&](PhotoTask& task) {
        canceled = isTerminalPhotoTaskStatus(task.taskStatus);
        if (canceled || photo >= task.files.size()) return;
        task.currentFileName = photos_[photo].fileName;
        task.files[photo].taskStatus = kStatusRunning;
        task.files[photo].message = kRunningMessage;
      },
      &change);
  return !canceled;
}

// A dropped connection, a time-out or a 5xx is tried again, a little later
// each time; the last failure is the photo's.
PhotoDownload CacheSteps::Fetch(TaskRun& run, std::size_t photo, const char* kind) {
  ClientShelf::Loan loan(clients_);
  const fs::path destination = std::string_view(kind) == "thumb" ? ThumbPath(photo) : PreviewPath(photo);
  for (int attempt = 0;; ++attempt) {
    PhotoDownload download =
        DownloadPhotoFile(loan.client(), serverUrl_, token_, photos_[photo], kind, destination, run.TransferStop());
    if (download.stored || !download.worthRetrying || attempt == kRetries || run.Canceled()) return download;
    std::this_thread::sleep_for(kRetryBackOff * (attempt + 1));
  }
}

TaskSteps::Next CacheSteps::Step(TaskRun& run, std::size_t item) {
  const bool preview = item >= fetched_.size();
  const std::size_t photo = fetched_[preview ? item - fetched_.size() : item];
  if (!preview && !StartFile(run, photo)) return Next::Canceled;
  if (preview) {
    std::lock_guard lock(mutex_);
    // No preview for a photo whose thumbnail failed: its outcome is in.
    if (progress_[photo].thumb == PhotoProgress::Part::Failed) return Next::Continue;
  }
  const PhotoDownload download = Fetch(run, photo, preview ? "preview" : "thumb");
  if (run.Canceled()) return Next::Canceled;
  return Landed(run, photo, preview, download);
}

// Notes one image's download; the photo's outcome is recorded once, when
// either image failed or both are in.
TaskSteps::Next CacheSteps::Landed(TaskRun& run, std::size_t photo, bool preview, const PhotoDownload& download) {
  // Read while the preview is fresh in the page cache, off this lane.
  if (preview && download.stored) signalsReader_.Add(photo, PreviewPath(photo));
  bool settles = false;
  bool thumbOnly = false;
  {
    std::lock_guard lock(mutex_);
    PhotoProgress& state = progress_[photo];
    (preview ? state.preview : state.thumb) =
        download.stored ? PhotoProgress::Part::Stored : PhotoProgress::Part::Failed;
    const bool both = state.thumb == PhotoProgress::Part::Stored && state.preview == PhotoProgress::Part::Stored;
    settles = !state.settled && (!download.stored || both);
    state.settled = state.settled || settles;
    thumbOnly = !preview && download.stored && !settles;
    if (settles && download.stored) index_[photo] = IndexEntry(photos_[photo], PreviewPath(photo), ThumbPath(photo));
  }
  if (thumbOnly) {
    // The page can show the photo from now on.
    const TaskFileChange change{photo, FileExtra(photo, true, false)};
    run.Update([](PhotoTask&) {}, &change);
  }
  if (!settles) return Next::Continue;
  Record(run, photo, download);
  return !download.stored && isDiskFullError(download.error) ? Next::Ended : Next::Continue;
}

void CacheSteps::Record(TaskRun& run, std::size_t photo, const PhotoDownload& download) {
  const bool diskFull = !download.stored && isDiskFullError(download.error);
  const TaskFileChange change{photo, FileExtra(photo, download.stored, download.stored)};
  run.Update(
      [&](PhotoTask& task) {
        download.stored ? ++task.successCount : ++task.failCount;
        if (photo < task.files.size()) {
          task.files[photo].taskStatus = download.stored ? kStatusSuccess : kStatusFailed;
          task.files[photo].message = download.stored ? kDoneMessage : download.error;
        }
        if (diskFull) AbortForFullDisk(task);
      },
      &change);
}

// The index lists the photos cached now, kept or fetched, in manifest
// order, and replaces any earlier one: a line counts as cached only when
// it is whole.
void CacheSteps::Finish(TaskRun& run) {
  PhotoCacheIndex index;
  index.tenantId = line_.tenantId;
  index.orderId = line_.orderId;
  index.orderLineId = line_.orderLineId;
  index.shootRound = line_.shootRound;
  index.serverVersion = serverVersion_;
  index.cachedAt = nowMillisText();
  std::vector<std::size_t> cached;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < index_.size(); ++i) {
      if (!index_[i]) continue;
      index.photos.push_back(std::move(*index_[i]));
      cached.push_back(i);
    }
  }
  std::string error;
  if (!writeCacheIndex(orderDir_, index, &error)) return run.Fail(error);
  // What the reader has not come to yet is read here.
  signalsReader_.Stop();
  WriteSignals(cached);
  run.Update([this](PhotoTask& task) { SetOutcome(task, skipped_); });
}

// The signals of the photos in the new index (`cached`: their positions),
// in its order, written whole beside it. What the reader had not come to,
// and a photo kept from a cache made before signals existed, is read now on
// every core: the downloads are done, and the task's end waits for it.
// Signals are hints: a photo that cannot be read, or a file that cannot be
// written, costs the hints, not the cache.
void CacheSteps::WriteSignals(const std::vector<std::size_t>& cached) {
  std::vector<std::optional<PhotoSignals>> known(cached.size());
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < cached.size(); ++i) known[i] = signals_[cached[i]];
  }
  // The unread are sliced, not the whole line: they are mostly its last.
  std::vector<std::size_t> unread;
  for (std::size_t i = 0; i < cached.size(); ++i) {
    if (!known[i]) unread.push_back(i);
  }
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  runInSlices(unread.size(), cores, [&](std::size_t begin, std::size_t end) {
    for (std::size_t n = begin; n < end; ++n) {
      const std::size_t i = unread[n];
      PhotoSignals read;
      if (ReadPhotoSignals(PreviewPath(cached[i]), &read)) known[i] = std::move(read);
    }
  });
  std::vector<SignalsEntry> entries;
  entries.reserve(cached.size());
  for (std::size_t i = 0; i < cached.size(); ++i) {
    if (known[i]) entries.push_back({photos_[cached[i]].photoId, std::move(*known[i])});
  }
  writeSignalsFile(orderDir_, entries, nullptr);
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
