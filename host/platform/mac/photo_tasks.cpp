#include "photo_tasks.h"

#include <string>

#include "command_dispatcher.h"
#include "json.h"
#include "photo_task.h"

namespace lum::mac {
namespace {

// A task id of another kind reads as "".
std::string TaskIdOf(const Json& params) { return params["taskId"].asString(); }

Json ListTasks(const Json&) {
  Json tasks = Json::array();
  for (const PhotoTask& task : PhotoTaskPoolInstance().List()) tasks.push(task.toJson());
  return tasks;
}

Json ClearTask(const Json& params) {
  PhotoTaskPoolInstance().Remove(TaskIdOf(params));
  return Json();
}

Json CancelTask(const Json& params) {
  PhotoTaskPoolInstance().Cancel(TaskIdOf(params));
  return Json();
}

Json ClearFinishedTasks(const Json&) {
  PhotoTaskPoolInstance().RetainUnfinished();
  return Json();
}

}  // namespace

PhotoTaskPool& PhotoTaskPoolInstance() {
  // Never destroyed: detached workers may still update their tasks while the
  // process exits.
  static PhotoTaskPool* const pool = new PhotoTaskPool;
  return *pool;
}

void RegisterPhotoTasks(CommandDispatcher& dispatcher) {
  dispatcher.Register("list_photo_import_tasks", ListTasks);
  dispatcher.Register("clear_photo_import_task", ClearTask);
  dispatcher.Register("cancel_photo_import_task", CancelTask);
  dispatcher.Register("clear_finished_photo_import_tasks", ClearFinishedTasks);
}

}  // namespace lum::mac
