#pragma once

#include <string>

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

// Pushes a task's current snapshot from PhotoTaskPoolInstance() to the
// order service: one POST to the payload's apiBase +
// "/store/photo/import/tasks/sync" with its accessToken and tenantId, 10 s
// at most. Sends nothing when the task is gone from the pool or the payload
// has no apiBase. The answer and every failure are dropped. Blocks the
// calling worker thread; holds no lock while sending.

// The cache worker's sender: the order members come from `order` (this
// task's element of "orders"); once the task is finished, one body per file
// follows the task's.
void SyncTask(const Json& payload, const Json& order, const std::string& taskId);

// The export worker's sender: the order members come from the task record.
void SyncExportTask(const Json& payload, const std::string& taskId);

}  // namespace lum::mac
