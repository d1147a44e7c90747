/*
 * Connects four dispatcher methods to the photo tasks of one shared runtime. Listing reads the
 * runtime's pool and turns each task into JSON, while the cancel and clear methods go through the
 * runtime and answer with a default Json value. Every handler holds its own shared pointer, so the
 * runtime lives at least as long as the handlers do.
 */
#include "photo_tasks.h"

#include <string>

#include "command_dispatcher.h"
#include "json.h"
#include "photo_task.h"
#include "task_runtime/task_runtime.h"

namespace lum::mac {
namespace {

// A task id of another kind reads as "".
std::string TaskIdOf(const Json& params) { return params["taskId"].asString(); }

}  // namespace

void RegisterPhotoTasks(CommandDispatcher& dispatcher, std::shared_ptr<TaskRuntime> runtime) {
  dispatcher.Register("list_photo_import_tasks", [runtime](const Json&) {
    Json tasks = Json::array();
    for (const PhotoTask& task : runtime->pool().List()) tasks.push(task.toJson());
    return tasks;
  });
  dispatcher.Register("clear_photo_import_task", [runtime](const Json& params) {
    runtime->Remove(TaskIdOf(params));
    return Json();
  });
  dispatcher.Register("cancel_photo_import_task", [runtime](const Json& params) {
    runtime->Cancel(TaskIdOf(params));
    return Json();
  });
  dispatcher.Register("clear_finished_photo_import_tasks", [runtime](const Json&) {
    runtime->RetainUnfinished();
    return Json();
  });
}

}  // namespace lum::mac
