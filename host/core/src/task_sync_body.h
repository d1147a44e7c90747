#pragma once

#include <optional>
#include <string>

namespace lum {

class Json;
struct PhotoTask;
struct PhotoTaskFile;

// What a task's progress is pushed to the order service with: pure
// functions over a task snapshot, shared by the cache and the export
// senders, which post the bodies.

// Where and as whom: taken from the payload that started the task.
struct TaskSyncTarget {
  std::string url;       // apiBase without trailing "/" + "/store/photo/import/tasks/sync"
  std::string token;     // "accessToken", empty when not a string
  std::string tenantId;  // "tenantId" as given (not normalised), empty when not a string
};

// Nullopt when the payload's "apiBase" is not a string or holds nothing but
// "/": then nothing is sent.
std::optional<TaskSyncTarget> taskSyncTarget(const Json& payload);

// The order members of a body, in body order: orderId, orderLineId, orderNo
// (strings) and orderLineNo, orderStatus (string or null). A cache task takes
// them from its element of "orders" (a string member, even an empty one, is
// sent; anything else gives "" or null); an export task from its record
// (empty gives null).
Json cacheSyncOrder(const Json& order);
Json exportSyncOrder(const PhotoTask& task);

// The snapshot of the whole task, files included, as compact JSON text
// (written directly: a task of hundreds of files is sent after every
// change).
std::string taskSyncBody(const PhotoTask& task, const Json& syncOrder);
// The snapshot of one file of a finished cache task, as a task of one file,
// as compact JSON text.
std::string fileSyncBody(const PhotoTask& task, const PhotoTaskFile& file, const Json& syncOrder);

}  // namespace lum
