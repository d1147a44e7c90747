/*
 * Reads a task out of an event and words its end for a desktop notification. One classification
 * drives both the text and the urgency: a canceled task carries the failed status, so it is told
 * apart by its texts before failure is considered. The notification is built from the finished
 * title and body, and its id comes from the task's id alone.
 */
#include "desktop/task_outcome.h"

#include "json.h"

namespace lum::mac {
namespace {

std::string kindWord(const PhotoTask& task) { return task.taskType == kTaskTypeExport ? "导出" : "缓存"; }

std::string lineName(const PhotoTask& task) {
  return "订单 " + task.orderId + " / 订单行 " + task.orderLineId;
}

// Photos the task has in place: written or cached now, or kept from before.
int doneCount(const PhotoTask& task) { return task.successCount + task.duplicateCount; }

// With 7 written, 2 kept, 1 failed and 10 in all, an export reads "已导出 9 / 10 张，失败 1 张". The
// failure part is left out when nothing failed.
std::string countsText(const PhotoTask& task) {
  const std::string verb = task.taskType == kTaskTypeExport ? "已导出 " : "已缓存 ";
  std::string text = verb + std::to_string(doneCount(task)) + " / " + std::to_string(task.totalCount) + " 张";
  if (task.failCount > 0) text += "，失败 " + std::to_string(task.failCount) + " 张";
  return text;
}

}  // namespace

std::optional<PhotoTask> taskOfEvent(std::string_view payload) {
  std::string error;
  const Json json = Json::parse(payload, &error);
  if (!json.isObject() || json["removed"].asBool() || !json["id"].isString()) return std::nullopt;
  return PhotoTask::fromJson(json);
}

bool isCanceledTask(const PhotoTask& task) {
  // Both texts must match, so a failure that shares only the message with a cancel still counts as
  // failed.
  return task.taskStatus == kStatusFailed && task.message == canceledMessageForTaskType(task.taskType) &&
         task.remark == task.message;
}

bool isFailedTask(const PhotoTask& task) { return task.taskStatus == kStatusFailed && !isCanceledTask(task); }

TaskOutcomeText taskOutcomeText(const PhotoTask& task) {
  const std::string kind = kindWord(task);
  const std::string line = lineName(task);
  // This must come before the failed status is tested, which a canceled task has as well.
  if (isCanceledTask(task)) return {kind + "已取消", line + "：" + countsText(task)};
  if (task.taskStatus == kStatusFailed) {
    const std::string title = kind + "失败";
    // The reason when the host gave one beyond the word itself.
    const bool saysMore = !task.message.empty() && task.message != title;
    // A message that merely repeats the title, such as "导出失败", adds nothing, so the counts take
    // its place.
    return {title, line + "：" + (saysMore ? task.message : countsText(task))};
  }
  if (task.taskStatus == kStatusPartialSuccess) return {kind + "部分完成", line + "：" + countsText(task)};
  // Whatever status is left is worded as complete, which is why the task must have ended before
  // this is called.
  std::string body = line + "：" + countsText(task);
  if (task.taskType == kTaskTypeExport && !task.targetDir.empty()) body += "，在 " + task.targetDir;
  return {kind + "完成", body};
}

GNotification* newTaskNotification(const PhotoTask& task) {
  const TaskOutcomeText text = taskOutcomeText(task);
  GNotification* notification = g_notification_new(text.title.c_str());
  g_notification_set_body(notification, text.body.c_str());
  if (isFailedTask(task)) g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
  return notification;
}

std::string taskNotificationId(const PhotoTask& task) { return "task-" + task.id; }

}  // namespace lum::mac
