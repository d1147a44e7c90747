#include "export/export_task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "disk_checks.h"
#include "export_detail.h"
#include "export/export_io.h"
#include "export_item.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "task_runtime/task_run.h"
#include "task_runtime/task_steps.h"
#include "task_sync_body.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kWaitingMessage[] = "等待导出";
constexpr char kFileDoneMessage[] = "导出完成";

PhotoTaskFile NewTaskFile(std::string id, const ExportItem& item, std::string storagePath) {
  PhotoTaskFile file;
  file.id = std::move(id);
  file.fileName = item.fileName;
  file.sourcePath = item.sourcePath;
  file.storagePath = std::move(storagePath);
  file.message = kWaitingMessage;
  return file;
}

// The "waiting" record: one file per item, then the detail file.
PhotoTask NewExportTask(const std::string& taskId, const Json& payload, const std::vector<ExportItem>& items,
                        bool hasDetail) {
  PhotoTask task = newWaitingPhotoTask(taskId, std::string(kTaskTypeExport), payload, payload["targetDir"].asString(),
                                       kWaitingMessage);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string folder = targetFileDisplayPath(task.targetDir, exportProductFolder(items[i]));
    task.files.push_back(NewTaskFile(taskId + "-" + std::to_string(i + 1), items[i],
                                     targetFileDisplayPath(folder, items[i].fileName)));
  }
  if (hasDetail) {
    ExportItem detail;
    detail.fileName = kExportDetailFileName;
    task.files.push_back(
        NewTaskFile(taskId + "-detail", detail, targetFileDisplayPath(task.targetDir, kExportDetailFileName)));
  }
  task.totalCount = static_cast<int>(task.files.size());
  return task;
}

std::vector<ExportItem> ReadItems(const Json& array) {
  std::vector<ExportItem> items;
  for (const Json& element : array.items()) items.push_back(readExportItem(element));
  return items;
}

class ExportSteps : public TaskSteps {
 public:
  ExportSteps(const Json& payload, std::vector<ExportItem> items, std::size_t photoCount, ExportLimits limits)
      : photoCount_(photoCount),
        targetDir_(payload["targetDir"].asString()),
        server_{payload["copyOptions"]["photoServerUrl"].asString(),
                payload["copyOptions"]["photoServerToken"].asString()},
        limits_(std::move(limits)),
        detailText_(payload["detailText"].asString()),
        detailListsResults_(payload["detailListsResults"].asBool()),
        writtenEarlier_(ReadItems(payload["writtenEarlier"])),
        items_(std::move(items)),
        outcomes_(photoCount) {}

  const char* RunningMessage() const override { return "导出中"; }
  bool Prepare(TaskRun& run) override;
  std::size_t ItemCount() const override { return items_.size(); }
  Next Step(TaskRun& run, std::size_t item) override;
  void Finish(TaskRun& run) override;
  void FinishCanceled(TaskRun& run) override { run.Update([](PhotoTask& task) { applyPhotoTaskCancel(&task); }); }

 private:
  void ExportFile(TaskRun& run, std::size_t item, const std::string& folderDisplayPath, const fs::path& target,
                  const std::string& successMessage, const std::function<bool(std::string*)>& write);

  std::uint64_t NeededBytes() const;
  std::string DetailContent() const;

  // Items past the photos: the detail file.
  const std::size_t photoCount_;
  const std::string targetDir_;
  const PhotoServerAccess server_;
  const ExportLimits limits_;
  const std::string detailText_;
  // The detail file lists what was written (also by the export this one
  // retries, `writtenEarlier_`) and, below, what was not and why.
  const bool detailListsResults_;
  const std::vector<ExportItem> writtenEarlier_;
  // The photos, then the detail file (no source, no product) when written.
  const std::vector<ExportItem> items_;
  // Each photo's result, filled by its step: the detail file comes last.
  std::vector<ExportOutcome> outcomes_;
};

// Room for the photos whose size is known: the caller's, or a local
// source's own. A photo of unknown size counts nothing; its write still
// meets a full disk.
std::uint64_t ExportSteps::NeededBytes() const {
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < photoCount_; ++i) {
    const ExportItem& item = items_[i];
    std::uint64_t size = item.fileSize;
    if (size == 0 && !photoReferenceUrl(item.sourcePath, server_.url)) {
      std::error_code error;
      const std::uintmax_t local = fs::file_size(item.sourcePath, error);
      if (!error) size = local;
    }
    needed += size;
  }
  return needed;
}

// Nothing is written into a folder that cannot take the photos: every
// file fails with the reason, before any photo is fetched.
bool ExportSteps::Prepare(TaskRun& run) {
  std::string error;
  if (checkExportTarget(targetDir_, NeededBytes(), &error)) return true;
  run.Update([&error](PhotoTask& task) {
    for (PhotoTaskFile& file : task.files) {
      file.taskStatus = kStatusFailed;
      file.message = error;
    }
    task.failCount = static_cast<int>(task.files.size());
  });
  run.Fail(error);
  return false;
}

std::string ExportSteps::DetailContent() const {
  if (!detailListsResults_) return detailText_;
  std::vector<ExportItem> photos(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(photoCount_));
  return exportDetailWithResults(detailText_, writtenEarlier_, photos, outcomes_);
}

// One file from start to result: the task shows the folder it writes to;
// `write` answers true, or false with the error. After a cancel the result
// still counts, past the total if need be, while the task stays failed.
void ExportSteps::ExportFile(TaskRun& run, std::size_t item, const std::string& folderDisplayPath,
                             const fs::path& target, const std::string& successMessage,
                             const std::function<bool(std::string*)>& write) {
  const ExportItem& entry = items_[item];
  // Each item has its file record, also a photo in two products: the
  // record tells of that item alone.
  const TaskFileChange change{item, Json()};
  run.Update(
      [&](PhotoTask& task) {
        task.taskStatus = kStatusRunning;
        task.currentFileName = entry.fileName;
        task.targetDir = folderDisplayPath;
        task.message = "正在导出：" + entry.fileName;
        PhotoTaskFile& file = task.files.at(change.index);
        file.taskStatus = kStatusRunning;
        file.storagePath = targetFileDisplayPath(folderDisplayPath, entry.fileName);
        file.message = "导出中";
      },
      &change);
  std::string error;
  const bool succeeded = write(&error);
  if (item < outcomes_.size()) outcomes_[item] = ExportOutcome{succeeded, error};
  run.Update(
      [&](PhotoTask& task) {
        task.currentFileName = entry.fileName;
        PhotoTaskFile& file = task.files.at(change.index);
        if (succeeded) {
          ++task.successCount;
          task.message = successMessage;
          file.taskStatus = kStatusSuccess;
          file.storagePath = target.string();
          file.message = kFileDoneMessage;
        } else {
          ++task.failCount;
          task.message = error;
          file.taskStatus = kStatusFailed;
          file.message = error;
        }
      },
      &change);
}

TaskSteps::Next ExportSteps::Step(TaskRun& run, std::size_t item) {
  const ExportItem& entry = items_[item];
  if (item == photoCount_) {
    const fs::path target = fs::path(targetDir_) / kExportDetailFileName;
    ExportFile(run, item, targetDir_, target, "选片详情导出完成",
               [&](std::string* error) { return WriteBytes(target, DetailContent(), error); });
    return Next::Continue;
  }
  // The written path is built from the folder itself, not from the display
  // path: a "\\" in the target folder's name must not move files out of it.
  const std::string folder = exportProductFolder(entry);
  const fs::path target = fs::path(targetDir_) / folder / sanitizePathPart(entry.fileName);
  ExportFile(run, item, targetFileDisplayPath(targetDir_, folder), target, "已导出：" + entry.fileName,
             [&](std::string* error) {
               if (entry.sourcePath.empty()) {
                 *error = "原图路径不能为空";
                 return false;
               }
               // A cancel cuts off a download that would not finish.
               PhotoServerAccess server = server_;
               server.stop = run.TransferStop();
               std::uint64_t size = 0;
               return ExportPhoto(entry.sourcePath, server, limits_, target, &size, error);
             });
  return Next::Continue;
}

// A partial or failed end keeps the last message (normally the last result
// or error) unless it says nothing more than the status.
void ExportSteps::Finish(TaskRun& run) {
  run.Update([](PhotoTask& task) {
    task.currentFileName.clear();
    task.finishedTime = nowMillisText();
    const std::string failed = std::to_string(task.failCount);
    if (task.failCount >= 1 && task.successCount >= 1) {
      task.taskStatus = kStatusPartialSuccess;
      if (task.message.empty() || task.message == "部分成功") task.message = "部分成功，失败 " + failed + " 张";
    } else if (task.failCount < 1) {
      task.taskStatus = kStatusSuccess;
      task.message = "导出完成";
    } else {
      task.taskStatus = kStatusFailed;
      if (task.message.empty() || task.message == "导出失败") task.message = "导出失败，失败 " + failed + " 张";
    }
  });
}

}  // namespace

TaskJob NewExportJob(const std::string& taskId, const Json& payload, ExportLimits limits) {
  std::vector<ExportItem> items = ReadItems(payload["items"]);
  const bool hasDetail = hasExportDetailText(payload["detailText"]);
  TaskJob job;
  job.task = NewExportTask(taskId, payload, items, hasDetail);
  job.dir = payload["targetDir"].asString();
  if (std::optional<TaskSyncTarget> target = taskSyncTarget(payload)) {
    job.sync = TaskSyncPlan{std::move(*target), exportSyncOrder(job.task), false};
  }
  const std::size_t photoCount = items.size();
  if (hasDetail) {
    ExportItem detail;
    detail.fileName = kExportDetailFileName;
    items.push_back(detail);
  }
  job.steps = std::make_unique<ExportSteps>(payload, std::move(items), photoCount, std::move(limits));
  return job;
}

}  // namespace lum::mac
