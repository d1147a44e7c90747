#pragma once

namespace lum {
class CommandDispatcher;
class Json;
}  // namespace lum

namespace lum::mac {

// Registers export_selected_photos and start_photo_export_tasks. Both copy
// the selected photos into the target folder, one folder per product (named
// by sanitizePathPart, so no name from the page reaches outside the target
// folder), and write the selection-detail text beside them.
void RegisterExport(CommandDispatcher& dispatcher);

// export_selected_photos: the whole export within the call, on the calling
// thread; answers one row per item. Throws std::runtime_error for a blank
// target folder, one that cannot be created, and a detail file that cannot
// be written; a photo that fails only fails its row.
Json ExportSelectedPhotos(const Json& params);

// start_photo_export_tasks: registers an export task for params["payload"]
// in PhotoTaskPoolInstance(), runs it on a detached worker thread and
// answers [taskId] at once. Throws std::runtime_error for a blank target
// folder (no task is made) and when no thread can be started (the task is
// then failed).
Json StartPhotoExportTasks(const Json& params);

}  // namespace lum::mac
