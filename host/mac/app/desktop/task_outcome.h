#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "task_record.h"

namespace lum::mac {

// The task a host event describes (a "task" event, task_event.h), or nullopt
// for an event that is about a task leaving the list, or is not a task.
std::optional<PhotoTask> taskOfEvent(std::string_view payload);

// True for a task the user canceled: the host ends it "failed" with its
// cancel text as both message and remark.
bool isCanceledTask(const PhotoTask& task);
// True for an ended task that did not do its work: failed, not canceled.
bool isFailedTask(const PhotoTask& task);

// How an ended cache or export task reads in a desktop notification.
struct TaskOutcomeText {
  std::string title;  // what happened: "缓存完成", "导出失败", …
  std::string body;   // which order line, and the counts or the reason
};

// The words for an ended task (isTerminalPhotoTaskStatus).
TaskOutcomeText taskOutcomeText(const PhotoTask& task);

// The notification of an ended task: its outcome text, urgent for a
// failure, and no action of its own, so that clicking it activates the
// application (its window comes forward). The caller owns it.
GNotification* newTaskNotification(const PhotoTask& task);
// The id a task's notification is sent under: a later one replaces it.
std::string taskNotificationId(const PhotoTask& task);

}  // namespace lum::mac
