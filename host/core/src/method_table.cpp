/*
 * Keeps the host's methods and their parameters in two constant tables and answers lookups by
 * scanning them. The method table gives each name its lane; the parameter table refers to methods
 * by name alone. Nothing here ties the two together, so a renamed method has to be changed in
 * both.
 */
#include "method_table.h"

#include <algorithm>
#include <iterator>

#include "json.h"

namespace lum {
namespace {

constexpr MethodLane kMain = MethodLane::Main;
constexpr MethodLane kIo = MethodLane::Io;
constexpr MethodLane kHeavy = MethodLane::Heavy;

// One row per method. Lookup takes the first match, so a second row with the same name would never
// be found.
constexpr MethodInfo kMethods[] = {
    {"list_directory", kIo},
    {"read_file_base64", kIo},
    {"read_raw_preview_data_url", kHeavy},
    {"convert_file_src", kIo},
    {"open_directory", kIo},
    {"open_panel", kMain},
    {"save_panel", kMain},
    {"test_host_reachable", kIo},
    {"discover_photo_server", kIo},
    {"get_photo_client_identity", kIo},
    {"copy_photo_files", kIo},
    {"start_photo_import_task", kIo},
    {"list_photo_import_tasks", kIo},
    {"clear_photo_import_task", kIo},
    {"cancel_photo_import_task", kIo},
    {"clear_finished_photo_import_tasks", kIo},
    {"start_photo_export_tasks", kIo},
    {"export_selected_photos", kIo},
    {"delete_photo_files", kIo},
    {"get_photo_cache_root_dir", kIo},
    {"open_photo_cache_root_dir", kIo},
    {"get_photo_cache_usage", kIo},
    {"cleanup_photo_cache", kIo},
    {"check_local_cache_status", kIo},
    {"clear_photo_cache", kIo},
    {"get_photo_cache_status", kIo},
    {"start_photo_cache_tasks", kIo},
    {"read_photo_cache_image", kHeavy},
    {"read_photo_cache_image_path", kIo},
    {"fetch_photo_original", kHeavy},
    {"read_photo_details", kIo},
    {"get_host_settings", kIo},
    {"save_host_settings", kIo},
};

// One row per parameter, so a method can fill several rows or, like get_host_settings, none.
// Within a method the order matters: copy_photo_files called with an empty object is reported as
// missing "files", and "targetDir" is named only once "files" is there.
constexpr MethodParam kParams[] = {
    {"list_directory", "path", true},
    {"read_file_base64", "path", true},
    {"read_raw_preview_data_url", "path", true},
    {"convert_file_src", "path", true},
    {"open_directory", "path", true},
    {"test_host_reachable", "host", true},
    {"copy_photo_files", "files", true},
    {"copy_photo_files", "targetDir", true},
    {"start_photo_import_task", "payload", true},
    {"clear_photo_import_task", "taskId", true},
    {"cancel_photo_import_task", "taskId", true},
    {"start_photo_export_tasks", "payload", true},
    {"export_selected_photos", "items", true},
    {"export_selected_photos", "targetDir", true},
    {"export_selected_photos", "photoServerUrl", true},
    {"export_selected_photos", "photoServerToken", true},
    {"delete_photo_files", "paths", true},
    {"cleanup_photo_cache", "cacheMaxSizeGb", true},
    {"cleanup_photo_cache", "cacheRetentionDays", true},
    {"check_local_cache_status", "payload", true},
    {"clear_photo_cache", "payload", true},
    {"get_photo_cache_status", "payload", true},
    {"start_photo_cache_tasks", "payload", true},
    {"read_photo_cache_image", "payload", true},
    {"read_photo_cache_image_path", "payload", true},
    {"fetch_photo_original", "payload", true},
    {"read_photo_details", "path", true},
    {"save_host_settings", "settings", true},
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const MethodInfo> methodTable() { return kMethods; }

std::span<const MethodParam> methodParamTable() { return kParams; }

// The match is exact, including case. The result points into the table, so the caller must not
// free it; null means that the name is unknown.
const MethodInfo* findMethod(std::string_view name) {
  const auto row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                [name](const MethodInfo& info) { return info.name == name; });
  return row == std::end(kMethods) ? nullptr : row;
}

std::size_t methodCount() { return std::size(kMethods); }

std::string_view laneName(MethodLane lane) {
  switch (lane) {
    case MethodLane::Main: return "main";
    case MethodLane::Io: return "io";
    case MethodLane::Heavy: return "heavy";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new lane lacks its case.
  return "io";
}

// Only presence is checked: an empty string, a 0 or a value of the wrong kind passes, which leaves
// such checks to the handlers.
std::string_view missingRequiredParam(std::string_view method, const Json& params) {
  for (const MethodParam& param : kParams) {
    if (param.method != method || !param.required) continue;
    // Parameters that are not an object hold no members, so the method's first required name is
    // reported.
    if (!params.isObject() || params[param.name].isNull()) return param.name;
  }
  // An unknown method also ends here, as no row names it, so an empty answer does not prove that
  // the method exists; findMethod tells that.
  return {};
}

}  // namespace lum
