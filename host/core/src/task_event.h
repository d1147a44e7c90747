#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json.h"
#include "task_record.h"

namespace lum {

// The events that tell the page how its background tasks go: one small
// event per change instead of the whole task list.

// The file a change was about, with what the page needs of it beyond its
// record (an object, e.g. the local paths of a cached photo; may be null).
struct TaskFileChange {
  std::size_t index = 0;
  Json extra;
};

// The task's members but its files (as list_photo_import_tasks writes them),
// then "revision" (greater for a later state of the same task) and, for a
// change about one file, "file": its record's members, "index" and the
// members of `change->extra`.
std::string taskEventJson(const PhotoTask& task, const TaskFileChange* change);

// {"id":ID,"removed":true}: the task left the list.
std::string taskRemovedEventJson(std::string_view id);

}  // namespace lum
