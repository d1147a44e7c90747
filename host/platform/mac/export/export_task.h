#pragma once

#include <string>

namespace lum {
class Json;
struct PhotoTask;
}  // namespace lum

namespace lum::mac {

// Export tasks: the selection of a start_photo_export_tasks payload copied
// in the background. Tasks live in PhotoTaskPoolInstance(); every change is
// pushed to the order service with SyncExportTask.

inline constexpr char kExportTaskType[] = "export";

// The "waiting" record of a new export task: one file per item, then the
// detail file when the payload has detail text.
PhotoTask NewExportTask(const std::string& taskId, const Json& payload);

// The worker: copies the items one by one, then writes the detail file, and
// ends the task; a cancel is noticed between files. Failures of single files
// are recorded in the task; nothing throws.
void RunExportTask(const std::string& taskId, const Json& payload);

// Ends a task whose worker never started as failed with `message`.
void FailUnstartedExport(const std::string& taskId, const std::string& message);

}  // namespace lum::mac
