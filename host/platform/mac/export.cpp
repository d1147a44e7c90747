/*
 * Answers two commands that copy selected photos into a target folder. One does all the work
 * inside the call, turning each item into a row of the answer; the other wraps its payload in a
 * single job, hands that to the task runtime and answers with the id. Both put the target folder
 * through the same check before anything is created, and both get their limits from one lambda
 * built at registration.
 */
#include "export.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_dispatcher.h"
#include "export/export_io.h"
#include "export/export_task.h"
#include "export_item.h"
#include "json.h"
#include "json_fields.h"
#include "photo_task.h"
#include "task_runtime/task_runtime.h"
#include "session_roots.h"
#include "text_trim.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// One row of export_selected_photos' answer.
struct ExportRow {
  std::string sourcePath;
  std::string fileName;
  std::string originalPath;
  std::string previewPath;
  std::string thumbPath;
  std::int64_t fileSize = 0;
  // Starts as failed, so a row reports success only once its photo has been written.
  std::string status{kStatusFailed};
  std::string error;  // null on success
};

constexpr bool kNullWhenEmpty = true;

constexpr JsonField<ExportRow> kRowFields[] = {
    {"source_path", &ExportRow::sourcePath},
    {"file_name", &ExportRow::fileName},
    {"original_path", &ExportRow::originalPath},
    {"preview_path", &ExportRow::previewPath},
    {"thumb_path", &ExportRow::thumbPath},
    {"file_size", &ExportRow::fileSize},
    {"status", &ExportRow::status},
    {"error", &ExportRow::error, kNullWhenEmpty},
};

// The target folder, used untrimmed; blank throws, and so does the cache
// root or a folder inside it (an export would replace cached images).
std::string RequireTargetDir(const Json& value, const fs::path& cacheRoot) {
  const std::string& dir = value.stringValue();
  if (trimBlank(dir).empty()) throw std::runtime_error("TARGET_DIR_EMPTY: 导出目标目录不能为空");
  if (IsInsideCacheRoot(cacheRoot, dir)) throw std::runtime_error("拒绝导出到缓存目录：" + dir);
  return dir;
}

// Never gives up the whole export for one photo: a folder error, a missing source or a failed copy
// ends as text in this row.
Json ExportSelectedItem(const ExportItem& item, const fs::path& targetDir, bool includeProductName,
                        const PhotoServerAccess& server, const ExportLimits& limits) {
  const fs::path folder = targetDir / exportProductFolder(item);
  ExportRow row;
  row.sourcePath = item.sourcePath;
  row.fileName = selectedPhotoFileName(item, includeProductName);
  const fs::path target = folder / row.fileName;
  // Set before the copy, so a failed row still names the intended file while its preview and
  // thumbnail paths stay empty.
  row.originalPath = target.string();
  std::error_code folderError;
  fs::create_directories(folder, folderError);
  std::uint64_t size = 0;
  if (folderError) {
    row.error = folderError.message();
  } else if (item.sourcePath.empty()) {
    row.error = "原图路径不能为空";
  } else if (ExportPhoto(item.sourcePath, server, limits, target, &size, &row.error)) {
    // No smaller images are made here; all three paths name the one exported file.
    row.previewPath = row.thumbPath = row.originalPath;
    row.fileSize = static_cast<std::int64_t>(size);
    row.status = kStatusSuccess;
    row.error.clear();
  }
  Json json = Json::object();
  writeJsonFields<ExportRow>(row, kRowFields, json);
  return json;
}

}  // namespace

Json ExportSelectedPhotos(const Json& params, const ExportLimits& limits) {
  const std::string targetDir = RequireTargetDir(params["targetDir"], limits.cacheRoot);
  std::error_code dirError;
  // A folder that already exists is no error here.
  fs::create_directories(targetDir, dirError);
  if (dirError) throw std::runtime_error("无法创建导出目录 '" + targetDir + "'：" + dirError.message());
  // Only the JSON value true counts.
  const bool includeProductName = params["includeProductName"].asBool(false);
  // No stop function is set, so a download in this call ends by itself, at its time limit or at
  // the size cap.
  const PhotoServerAccess server{params["photoServerUrl"].asString(), params["photoServerToken"].asString()};
  Json rows = Json::array();
  for (const Json& element : params["items"].items()) {
    rows.push(ExportSelectedItem(readExportItem(element), targetDir, includeProductName, server, limits));
  }
  // The detail text comes after the photos. If writing it throws, the caller gets no rows, yet the
  // photos already copied stay in the folder.
  const Json& detailText = params["detailText"];
  if (hasExportDetailText(detailText)) {
    std::string error;
    if (!WriteBytes(fs::path(targetDir) / kExportDetailFileName, detailText.stringValue(), &error)) {
      throw std::runtime_error(error);
    }
  }
  return rows;
}

Json StartPhotoExportTasks(const Json& params, const ExportLimits& limits, TaskRuntime& runtime) {
  const Json& payload = params["payload"];
  // Called only for its exceptions, before an id or job exists; the job reads the folder from the
  // payload itself.
  RequireTargetDir(payload["targetDir"], limits.cacheRoot);
  std::vector<TaskJob> jobs;
  jobs.push_back(NewExportJob(nextPhotoTaskId(kTaskTypeExport, 1), payload, limits));
  Json ids = Json::array();
  for (std::string& id : runtime.Start(std::move(jobs), "thread constructor failed: ")) ids.push(Json(std::move(id)));
  return ids;
}

// Each export is judged by the roots granted when it starts.
void RegisterExport(CommandDispatcher& dispatcher, const SessionRoots& roots, fs::path cacheRoot,
                    std::shared_ptr<TaskRuntime> runtime) {
  // Runs once per command, so each call gets a new snapshot. `roots` is held by reference and must
  // outlive the registered handlers, while `cacheRoot` is copied.
  const auto limits = [&roots, cacheRoot] { return ExportLimits{roots.Snapshot(), cacheRoot}; };
  dispatcher.Register("export_selected_photos",
                      [limits](const Json& params) { return ExportSelectedPhotos(params, limits()); });
  // The handler shares ownership of the runtime, which therefore lives at least as long as the
  // registration.
  dispatcher.Register("start_photo_export_tasks", [limits, runtime](const Json& params) {
    return StartPhotoExportTasks(params, limits(), *runtime);
  });
}

}  // namespace lum::mac
