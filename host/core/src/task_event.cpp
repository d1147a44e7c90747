/*
 * Builds the JSON events about a task by appending to one string. taskEventJson writes the header
 * members and the revision, then lets appendFileChange nest the one changed file;
 * taskRemovedEventJson needs only an id.
 */
#include "task_event.h"

#include "json_writer.h"
#include "photo_task.h"

namespace lum {
namespace {

// Appends the members of `object` to an object being written.
void appendMembers(std::string& out, const Json& object) {
  for (const auto& [key, value] : object.members()) {
    appendJsonKey(out, key);
    writeJson(value, out, 0, 0, InvalidUtf8::Replace);
  }
}

void appendFileChange(std::string& out, const PhotoTask& task, const TaskFileChange& change) {
  // An index outside the task's files leaves "file" out, and the event still carries the header
  // and revision.
  if (change.index >= task.files.size()) return;
  appendJsonKey(out, "file");
  std::string file;
  task.files[change.index].appendJson(file);
  file.pop_back();  // reopened for the members that follow
  out += file;
  appendJsonKey(out, "index");
  appendJsonNumber(out, static_cast<double>(change.index));
  // Only an object has members to add; a null extra is skipped.
  if (change.extra.isObject()) appendMembers(out, change.extra);
  out += '}';
}

}  // namespace

std::string taskEventJson(const PhotoTask& task, const TaskFileChange* change) {
  std::string out = "{";
  task.appendHeaderJson(out);
  appendJsonKey(out, "revision");
  appendJsonNumber(out, static_cast<double>(task.revision));
  if (change) appendFileChange(out, task, *change);
  out += '}';
  return out;
}

std::string taskRemovedEventJson(std::string_view id) {
  std::string out = "{";
  appendJsonKey(out, "id");
  appendJsonString(out, id);
  out += R"(,"removed":true})";
  return out;
}

}  // namespace lum
