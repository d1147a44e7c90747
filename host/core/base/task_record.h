#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

class Json;

// The record of one background task as the host's "task" events carry it:
// written by the core, read by the shell.

// The name the task events are published under.
inline constexpr char kTaskEventName[] = "task";

// The status words of tasks and their files. A task is one of the first
// five; a file is "waiting", "running", "success", "failed" or "duplicate".
inline constexpr std::string_view kStatusWaiting = "waiting";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusPartialSuccess = "partial_success";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusDuplicate = "duplicate";

// The kinds of task.
inline constexpr std::string_view kTaskTypeCache = "cache";
inline constexpr std::string_view kTaskTypeExport = "export";

// One file handled by a background task.
struct PhotoTaskFile {
  std::string id;
  std::string fileName;
  std::string sourcePath;
  std::string storagePath;
  std::string taskStatus{kStatusWaiting};
  std::string message;

  // An object with the six members in declaration order, all strings.
  Json toJson() const;
  // Appends the compact text of toJson() without building it.
  void appendJson(std::string& out) const;
  // Tolerant: members of another kind read as empty ("waiting" for the status).
  static PhotoTaskFile fromJson(const Json& value);
};

// One background task (cache or export). The optional members orderLineNo,
// orderStatus, remark and finishedTime are absent when empty.
struct PhotoTask {
  std::string id;
  std::string taskType;
  std::string orderId;
  std::string orderLineId;
  std::string orderNo;
  std::string orderLineNo;
  std::string orderStatus;
  std::string targetDir;
  int totalCount = 0;
  int successCount = 0;
  int duplicateCount = 0;
  int failCount = 0;
  std::string taskStatus{kStatusWaiting};
  std::string currentFileName;
  std::string message;
  std::string remark;
  std::string startedTime;
  std::string finishedTime;
  std::vector<PhotoTaskFile> files;
  // Raised by the pool with every change; not part of the JSON form. Lets a
  // reader order copies taken on different threads.
  std::uint64_t revision = 0;

  // An object with the members in declaration order; absent optional
  // members are written as null.
  Json toJson() const;
  // Appends the members of toJson() but `files` to the text of an object
  // being written (see appendJsonKey).
  void appendHeaderJson(std::string& out) const;
  // Tolerant: strings of another kind read as empty, counters as 0.
  static PhotoTask fromJson(const Json& value);
};

// True for "success", "partial_success" and "failed".
bool isTerminalPhotoTaskStatus(std::string_view status);
// True for "waiting" and "running": the task's worker still has work to do.
bool isUnfinishedPhotoTaskStatus(std::string_view status);
// "用户取消导出", "用户取消缓存", or "用户取消导入" for any other type.
std::string canceledMessageForTaskType(std::string_view taskType);

}  // namespace lum
