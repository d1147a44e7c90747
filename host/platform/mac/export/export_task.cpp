#include "export/export_task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "export/export_io.h"
#include "export_item.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "photo_tasks/task_sync.h"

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

// The task's copy of each change goes to the order service at once.
void UpdateAndSync(const Json& payload, const std::string& taskId, const std::function<void(PhotoTask&)>& change) {
  PhotoTaskPoolInstance().Update(taskId, change);
  SyncExportTask(payload, taskId);
}

// Files are found by name: of two items with one name, the first file
// records both results.
PhotoTaskFile* FirstFileNamed(PhotoTask& task, std::string_view fileName) {
  for (PhotoTaskFile& file : task.files) {
    if (file.fileName == fileName) return &file;
  }
  return nullptr;
}

// The item's file starts; the task shows the folder it writes to.
void MarkRunning(const Json& payload, const std::string& taskId, const ExportItem& item,
                 const std::string& folderDisplayPath, const std::string& fileDisplayPath) {
  UpdateAndSync(payload, taskId, [&](PhotoTask& task) {
    task.taskStatus = kStatusRunning;
    task.currentFileName = item.fileName;
    task.targetDir = folderDisplayPath;
    task.message = "正在导出：" + item.fileName;
    if (PhotoTaskFile* file = FirstFileNamed(task, item.fileName)) {
      file->taskStatus = kStatusRunning;
      file->storagePath = fileDisplayPath;
      file->message = "导出中";
    }
  });
}

// Records the item's result: the written path on success, else the error.
// After a cancel the counters still move, past the total if need be, while
// the task stays failed.
void ApplyResult(const Json& payload, const std::string& taskId, const ExportItem& item, bool succeeded,
                 const std::string& pathOrError, const std::string& successMessage) {
  UpdateAndSync(payload, taskId, [&](PhotoTask& task) {
    task.currentFileName = item.fileName;
    PhotoTaskFile* file = FirstFileNamed(task, item.fileName);
    if (!file) return;
    if (succeeded) {
      ++task.successCount;
      task.message = successMessage;
      file->taskStatus = kStatusSuccess;
      file->storagePath = pathOrError;
      file->message = kFileDoneMessage;
    } else {
      ++task.failCount;
      task.message = pathOrError;
      file->taskStatus = kStatusFailed;
      file->message = pathOrError;
    }
  });
}

// One file of the task from start to result: `write` answers true, or false
// with the error; `target` is where it writes.
void ExportFile(const Json& payload, const std::string& taskId, const ExportItem& item,
                const std::string& folderDisplayPath, const fs::path& target, const std::string& successMessage,
                const std::function<bool(std::string*)>& write) {
  MarkRunning(payload, taskId, item, folderDisplayPath, targetFileDisplayPath(folderDisplayPath, item.fileName));
  std::string error;
  const bool succeeded = write(&error);
  ApplyResult(payload, taskId, item, succeeded, succeeded ? target.string() : error, successMessage);
}

// The written path is built from the folder itself, not from the display
// path: a "\" in the target folder's name must not move files out of it.
void ExportItemFile(const Json& payload, const std::string& taskId, const ExportItem& item,
                    const std::string& targetDir, const PhotoServerAccess& server) {
  const std::string folder = exportProductFolder(item);
  const fs::path target = fs::path(targetDir) / folder / sanitizePathPart(item.fileName);
  ExportFile(payload, taskId, item, targetFileDisplayPath(targetDir, folder), target, "已导出：" + item.fileName,
             [&](std::string* error) {
               if (item.sourcePath.empty()) {
                 *error = "原图路径不能为空";
                 return false;
               }
               std::uint64_t size = 0;
               return ExportPhoto(item.sourcePath, server, target, &size, error);
             });
}

void ExportDetailFile(const Json& payload, const std::string& taskId, const std::string& targetDir,
                      const std::string& detailText) {
  ExportItem item;
  item.fileName = kExportDetailFileName;
  const fs::path target = fs::path(targetDir) / kExportDetailFileName;
  ExportFile(payload, taskId, item, targetDir, target, "选片详情导出完成",
             [&](std::string* error) { return WriteBytes(target, detailText, error); });
}

// A partial or failed end keeps the last message (normally the last result
// or error) unless it says nothing more than the status.
void FinishExport(const Json& payload, const std::string& taskId) {
  UpdateAndSync(payload, taskId, [](PhotoTask& task) {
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

// The files keep the status they had.
void FinishCanceledExport(const Json& payload, const std::string& taskId) {
  UpdateAndSync(payload, taskId, [](PhotoTask& task) { applyPhotoTaskCancel(&task); });
}

}  // namespace

PhotoTask NewExportTask(const std::string& taskId, const Json& payload) {
  PhotoTask task =
      newWaitingPhotoTask(taskId, kExportTaskType, payload, payload["targetDir"].asString(), kWaitingMessage);
  const Json::Array& items = payload["items"].items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ExportItem item = readExportItem(items[i]);
    const std::string folder = targetFileDisplayPath(task.targetDir, exportProductFolder(item));
    task.files.push_back(
        NewTaskFile(taskId + "-" + std::to_string(i + 1), item, targetFileDisplayPath(folder, item.fileName)));
  }
  if (hasExportDetailText(payload["detailText"])) {
    ExportItem detail;
    detail.fileName = kExportDetailFileName;
    task.files.push_back(
        NewTaskFile(taskId + "-detail", detail, targetFileDisplayPath(task.targetDir, kExportDetailFileName)));
  }
  task.totalCount = static_cast<int>(task.files.size());
  return task;
}

void RunExportTask(const std::string& taskId, const Json& payload) {
  UpdateAndSync(payload, taskId, [](PhotoTask& task) {
    task.taskStatus = kStatusRunning;
    task.message = "导出中";
  });
  const std::string targetDir = payload["targetDir"].asString();
  const Json& copyOptions = payload["copyOptions"];
  const PhotoServerAccess server{copyOptions["photoServerUrl"].asString(), copyOptions["photoServerToken"].asString()};
  const PhotoTaskPool& pool = PhotoTaskPoolInstance();
  for (const Json& element : payload["items"].items()) {
    if (pool.IsCanceled(taskId)) return FinishCanceledExport(payload, taskId);
    ExportItemFile(payload, taskId, readExportItem(element), targetDir, server);
  }
  const Json& detailText = payload["detailText"];
  if (hasExportDetailText(detailText)) {
    if (pool.IsCanceled(taskId)) return FinishCanceledExport(payload, taskId);
    ExportDetailFile(payload, taskId, targetDir, detailText.stringValue());
  }
  if (pool.IsCanceled(taskId)) return FinishCanceledExport(payload, taskId);
  FinishExport(payload, taskId);
}

void FailUnstartedExport(const std::string& taskId, const std::string& message) {
  PhotoTaskPoolInstance().Update(taskId, [&](PhotoTask& task) {
    task.taskStatus = kStatusFailed;
    task.message = message;
    task.finishedTime = nowMillisText();
  });
}

}  // namespace lum::mac
