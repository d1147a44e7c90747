/*
 * Builds the request bodies that report a task's progress, and the target they go to.
 * cacheSyncOrder and exportSyncOrder bring two kinds of source into the same order members, which
 * taskSyncBody and fileSyncBody place right after the id through bodyFor. Both receive an object
 * that is still open, append their own members and close it themselves. No state is kept between
 * calls.
 */
#include "task_sync_body.h"

#include "json.h"
#include "json_fields.h"
#include "json_writer.h"
#include "photo_task.h"

namespace lum {
namespace {

constexpr std::string_view kSyncPath = "/store/photo/import/tasks/sync";
constexpr bool kNullWhenEmpty = true;

// The task body's members after the order members. A cache task's
// targetDir is never empty, so storagePath's "null when empty" of the export
// sender serves both.
constexpr JsonField<PhotoTask> kTaskBodyFields[] = {
    {"taskType", &PhotoTask::taskType},
    {"fileName", &PhotoTask::currentFileName, kNullWhenEmpty},
    {"storagePath", &PhotoTask::targetDir, kNullWhenEmpty},
    {"targetDir", &PhotoTask::targetDir},
    {"taskStatus", &PhotoTask::taskStatus},
    {"totalCount", &PhotoTask::totalCount},
    {"successCount", &PhotoTask::successCount},
    {"duplicateCount", &PhotoTask::duplicateCount},
    {"failCount", &PhotoTask::failCount},
    {"currentFileName", &PhotoTask::currentFileName},
    {"message", &PhotoTask::message},
    {"remark", &PhotoTask::remark, kNullWhenEmpty},
    {"startedTime", &PhotoTask::startedTime},
    {"finishedTime", &PhotoTask::finishedTime, kNullWhenEmpty},
};

// Tests the type rather than the content: "" stays "", while a number becomes null.
Json stringOrNull(const Json& value) { return value.isString() ? value : Json(); }
Json nullWhenEmpty(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json syncOrder(Json orderId, Json orderLineId, Json orderNo, Json orderLineNo, Json orderStatus) {
  Json order = Json::object();
  order.set("orderId", std::move(orderId));
  order.set("orderLineId", std::move(orderLineId));
  order.set("orderNo", std::move(orderNo));
  order.set("orderLineNo", std::move(orderLineNo));
  order.set("orderStatus", std::move(orderStatus));
  return order;
}

void addString(std::string& out, std::string_view key, std::string_view value) {
  appendJsonKey(out, key);
  appendJsonString(out, value);
}

void addStringOrNull(std::string& out, std::string_view key, std::string_view value) {
  appendJsonKey(out, key);
  if (value.empty()) out += "null";
  else appendJsonString(out, value);
}

// Writes a count of 1 or 0, since the body stands for a single file.
void addCount(std::string& out, std::string_view key, bool counted) {
  appendJsonKey(out, key);
  out += counted ? '1' : '0';
}

// The text of an open object holding `externalTaskId` and the order
// members.
std::string bodyFor(const std::string& externalTaskId, const Json& order, std::size_t sizeHint) {
  std::string body = "{";
  // A capacity guess only; a longer body still grows as needed.
  body.reserve(sizeHint);
  addString(body, "externalTaskId", externalTaskId);
  for (const auto& [key, value] : order.members()) {
    appendJsonKey(body, key);
    value.dumpTo(body, 0, 0);
  }
  return body;
}

}  // namespace

std::optional<TaskSyncTarget> taskSyncTarget(const Json& payload) {
  std::string base = payload["apiBase"].asString();
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Slashes are stripped first, so an apiBase of "//" ends up empty here and gives no target.
  if (base.empty()) return std::nullopt;
  return TaskSyncTarget{base + std::string(kSyncPath), payload["accessToken"].asString(),
                        payload["tenantId"].asString()};
}

Json cacheSyncOrder(const Json& order) {
  return syncOrder(Json(order["orderId"].asString()), Json(order["orderLineId"].asString()),
                   Json(order["orderNo"].asString()), stringOrNull(order["orderLineNo"]),
                   stringOrNull(order["orderStatus"]));
}

Json exportSyncOrder(const PhotoTask& task) {
  return syncOrder(Json(task.orderId), Json(task.orderLineId), Json(task.orderNo), nullWhenEmpty(task.orderLineNo),
                   nullWhenEmpty(task.orderStatus));
}

std::string taskSyncBody(const PhotoTask& task, const Json& syncOrder) {
  // Sizes the buffer to spare reallocations: 100 files reserve 1024 + 25600 = 26624 bytes.
  constexpr std::size_t kBytesPerFile = 256;
  std::string body = bodyFor(task.id, syncOrder, 1024 + kBytesPerFile * task.files.size());
  appendJsonFields<PhotoTask>(task, kTaskBodyFields, body);
  appendJsonKey(body, "files");
  body += '[';
  for (std::size_t i = 0; i < task.files.size(); ++i) {
    // The comma goes before each file but the first, so an empty list closes as "[]".
    if (i > 0) body += ',';
    task.files[i].appendJson(body);
  }
  body += "]}";
  return body;
}

std::string fileSyncBody(const PhotoTask& task, const PhotoTaskFile& file, const Json& syncOrder) {
  const std::string& status = file.taskStatus;
  // The file's id is sent as externalTaskId, where taskSyncBody sends the task's.
  std::string body = bodyFor(file.id, syncOrder, 1024);
  addString(body, "taskType", task.taskType);
  addString(body, "fileName", file.fileName);
  addString(body, "sourcePath", file.sourcePath);
  addString(body, "storagePath", file.storagePath);
  addString(body, "targetDir", task.targetDir);
  addString(body, "taskStatus", status);
  addCount(body, "totalCount", true);
  // A duplicate counts as a success too: its counts read total 1, success 1, duplicate 1, fail 0.
  // A status that is none of the three leaves all but the total at 0.
  addCount(body, "successCount", status == kStatusSuccess || status == kStatusDuplicate);
  addCount(body, "duplicateCount", status == kStatusDuplicate);
  addCount(body, "failCount", status == kStatusFailed);
  appendJsonKey(body, "currentFileName");
  body += "null";
  addString(body, "message", file.message);
  // Both times come from the task, as do taskType and targetDir. An empty start time is sent as
  // null here, while kTaskBodyFields does not mark it kNullWhenEmpty.
  addStringOrNull(body, "startedTime", task.startedTime);
  addStringOrNull(body, "finishedTime", task.finishedTime);
  body += '}';
  return body;
}

}  // namespace lum
