#pragma once

#include <filesystem>
#include <memory>

#include "export/export_io.h"

namespace lum {
class CommandDispatcher;
class Json;
class SessionRoots;
}  // namespace lum

namespace lum::mac {

class TaskRuntime;

// Registers export_selected_photos and start_photo_export_tasks (run by
// `runtime`). Both copy the selected photos into the target folder, one
// folder per product (named by sanitizePathPart, so no name from the page
// reaches outside the target folder), and write the selection-detail text
// beside them. Local photos are read only inside `roots`; nothing is
// written into `cacheRoot`.
void RegisterExport(CommandDispatcher& dispatcher, const SessionRoots& roots, std::filesystem::path cacheRoot,
                    std::shared_ptr<TaskRuntime> runtime);

// export_selected_photos: the whole export within the call, on the calling
// thread; answers one row per item. Throws std::runtime_error for a blank
// target folder, one in the cache root, one that cannot be created, and a
// detail file that cannot be written; a photo that fails only fails its row.
Json ExportSelectedPhotos(const Json& params, const ExportLimits& limits);

// start_photo_export_tasks: starts an export task for params["payload"] on
// a worker of `runtime` and answers [taskId] at once. Throws
// std::runtime_error for a blank target folder or one in the cache root (no
// task is made) and when no worker can be started (the task is then failed).
Json StartPhotoExportTasks(const Json& params, const ExportLimits& limits, TaskRuntime& runtime);

}  // namespace lum::mac
