/*
 * Converts task records to and from JSON by way of two tables that pair member names with struct
 * fields. The same table drives the tree form, the appended text and the reading, so a member
 * added there appears in all three. The list of files is handled outside the tables, each file by
 * its own conversion. The functions at the end sort status words and choose the cancel message.
 */
#include "task_record.h"

#include "json.h"
#include "json_fields.h"

namespace lum {
namespace {

// The entries keep the declaration order of the struct, which is the order promised for the
// output.
constexpr JsonField<PhotoTaskFile> kFileFields[] = {
    {"id", &PhotoTaskFile::id},
    {"fileName", &PhotoTaskFile::fileName},
    {"sourcePath", &PhotoTaskFile::sourcePath},
    {"storagePath", &PhotoTaskFile::storagePath},
    {"taskStatus", &PhotoTaskFile::taskStatus},
    {"message", &PhotoTaskFile::message},
};

// Members that are absent when empty are written as null.
constexpr bool kOptional = true;

// files is missing because it is a list of records that toJson and fromJson treat themselves, and
// revision because it isn't part of the JSON form. A new plain member needs an entry here to be
// written or read.
constexpr JsonField<PhotoTask> kTaskFields[] = {
    {"id", &PhotoTask::id},
    {"taskType", &PhotoTask::taskType},
    {"orderId", &PhotoTask::orderId},
    {"orderLineId", &PhotoTask::orderLineId},
    {"orderNo", &PhotoTask::orderNo},
    {"orderLineNo", &PhotoTask::orderLineNo, kOptional},
    {"orderStatus", &PhotoTask::orderStatus, kOptional},
    {"targetDir", &PhotoTask::targetDir},
    {"totalCount", &PhotoTask::totalCount},
    {"successCount", &PhotoTask::successCount},
    {"duplicateCount", &PhotoTask::duplicateCount},
    {"failCount", &PhotoTask::failCount},
    {"taskStatus", &PhotoTask::taskStatus},
    {"currentFileName", &PhotoTask::currentFileName},
    {"message", &PhotoTask::message},
    {"remark", &PhotoTask::remark, kOptional},
    {"startedTime", &PhotoTask::startedTime},
    {"finishedTime", &PhotoTask::finishedTime, kOptional},
};

}  // namespace

Json PhotoTaskFile::toJson() const {
  Json out = Json::object();
  writeJsonFields<PhotoTaskFile>(*this, kFileFields, out);
  return out;
}

void PhotoTaskFile::appendJson(std::string& out) const {
  // Adds the braces itself, unlike appendHeaderJson, because a file is a complete object.
  out += '{';
  appendJsonFields<PhotoTaskFile>(*this, kFileFields, out);
  out += '}';
}

PhotoTaskFile PhotoTaskFile::fromJson(const Json& value) {
  PhotoTaskFile file;
  readJsonFields<PhotoTaskFile>(value, kFileFields, file);
  return file;
}

Json PhotoTask::toJson() const {
  Json out = Json::object();
  writeJsonFields<PhotoTask>(*this, kTaskFields, out);
  Json fileList = Json::array();
  for (const PhotoTaskFile& file : files) fileList.push(file.toJson());
  // Set after the table's members, so the list comes last, as it does among the struct's JSON
  // members.
  out.set("files", std::move(fileList));
  return out;
}

// Writes neither brace: the caller opens the object, can add further members such as the files,
// and closes it.
void PhotoTask::appendHeaderJson(std::string& out) const {
  appendJsonFields<PhotoTask>(*this, kTaskFields, out);
}

PhotoTask PhotoTask::fromJson(const Json& value) {
  // revision isn't read and keeps its initial 0, so a task from JSON can't be ordered against the
  // pool's copies by it.
  PhotoTask task;
  readJsonFields<PhotoTask>(value, kTaskFields, task);
  for (const Json& file : value["files"].items()) task.files.push_back(PhotoTaskFile::fromJson(file));
  return task;
}

bool isTerminalPhotoTaskStatus(std::string_view status) {
  // Not the opposite of isUnfinishedPhotoTaskStatus: "duplicate", an empty word or an unknown one
  // is false in both.
  return status == kStatusSuccess || status == kStatusPartialSuccess || status == kStatusFailed;
}

bool isUnfinishedPhotoTaskStatus(std::string_view status) {
  return status == kStatusWaiting || status == kStatusRunning;
}

std::string canceledMessageForTaskType(std::string_view taskType) {
  // The comparison is exact, so a type in another letter case gets the last message.
  if (taskType == kTaskTypeExport) return "用户取消导出";
  if (taskType == kTaskTypeCache) return "用户取消缓存";
  return "用户取消导入";
}

}  // namespace lum
