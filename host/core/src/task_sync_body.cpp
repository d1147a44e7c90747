#include "task_sync_body.h"

#include "json.h"
#include "json_fields.h"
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

// A body that starts with `externalTaskId` and the order members.
Json bodyFor(const std::string& externalTaskId, const Json& order) {
  Json body = Json::object();
  body.set("externalTaskId", Json(externalTaskId));
  for (const auto& [key, value] : order.members()) body.set(key, value);
  return body;
}

int countWhen(bool condition) { return condition ? 1 : 0; }

}  // namespace

std::optional<TaskSyncTarget> taskSyncTarget(const Json& payload) {
  std::string base = payload["apiBase"].asString();
  while (!base.empty() && base.back() == '/') base.pop_back();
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

Json taskSyncBody(const PhotoTask& task, const Json& syncOrder) {
  Json body = bodyFor(task.id, syncOrder);
  writeJsonFields<PhotoTask>(task, kTaskBodyFields, body);
  Json files = Json::array();
  for (const PhotoTaskFile& file : task.files) files.push(file.toJson());
  body.set("files", std::move(files));
  return body;
}

Json fileSyncBody(const PhotoTask& task, const PhotoTaskFile& file, const Json& syncOrder) {
  const std::string& status = file.taskStatus;
  Json body = bodyFor(file.id, syncOrder);
  body.set("taskType", Json(task.taskType));
  body.set("fileName", Json(file.fileName));
  body.set("sourcePath", Json(file.sourcePath));
  body.set("storagePath", Json(file.storagePath));
  body.set("targetDir", Json(task.targetDir));
  body.set("taskStatus", Json(status));
  body.set("totalCount", Json(1));
  body.set("successCount", Json(countWhen(status == kStatusSuccess || status == kStatusDuplicate)));
  body.set("duplicateCount", Json(countWhen(status == kStatusDuplicate)));
  body.set("failCount", Json(countWhen(status == kStatusFailed)));
  body.set("currentFileName", Json());
  body.set("message", Json(file.message));
  body.set("startedTime", nullWhenEmpty(task.startedTime));
  body.set("finishedTime", nullWhenEmpty(task.finishedTime));
  return body;
}

}  // namespace lum
