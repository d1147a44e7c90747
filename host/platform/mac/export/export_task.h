#pragma once

#include <string>

#include "export/export_io.h"

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

struct TaskJob;

// An export task for the payload of start_photo_export_tasks: its "waiting"
// record (one file per item, then the detail file when the payload has
// detail text) and its steps, which copy the items one by one within
// `limits`, write the detail file and end the task. Single files that fail
// are recorded in the task; nothing throws.
TaskJob NewExportJob(const std::string& taskId, const Json& payload, ExportLimits limits);

}  // namespace lum::mac
