#pragma once

#include <memory>

namespace lum {
class CommandDispatcher;
}  // namespace lum

namespace lum::mac {

class TaskRuntime;

// Registers the four task methods (list, clear one, cancel one, clear the
// finished ones) on the tasks of `runtime`. None of them throws.
void RegisterPhotoTasks(CommandDispatcher& dispatcher, std::shared_ptr<TaskRuntime> runtime);

}  // namespace lum::mac
