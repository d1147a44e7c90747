/*
 * Restarts the process with an allocator setting in its environment, because glibc reads
 * GLIBC_TUNABLES only at program start. relaunchTunables decides whether that is needed and builds
 * the value; relaunchWithRuntimeEnv stores it and executes the same binary again. A marker
 * variable set before the restart stops the second run from repeating it.
 */
#include "runtime_env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace lum::mac {

const char kMallocTunable[] = LUM_MALLOC_TUNABLE;

namespace {

constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";

std::string_view tunableName(std::string_view setting) {
  // Without "=", find gives npos and the whole text counts as the name.
  return setting.substr(0, setting.find('='));
}

bool hasTunable(std::string_view tunables, std::string_view name) {
  while (!tunables.empty()) {
    const std::size_t end = tunables.find(':');
    // Whole names are compared, entry by entry: "a=1:b=2" is tested as "a", then as "b".
    if (tunableName(tunables.substr(0, end)) == name) return true;
    if (end == std::string_view::npos) break;
    tunables.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> relaunchTunables(const char* tunables, const char* marker,
                                            std::string_view setting) {
  if (marker) return std::nullopt;
  const std::string_view current = tunables ? tunables : "";
  // A value already present for this tunable is kept, even if it differs from `setting`.
  if (hasTunable(current, tunableName(setting))) return std::nullopt;
  std::string result(current);
  // "a=1" and "b=2" join as "a=1:b=2"; an existing trailing colon is not doubled.
  if (!result.empty() && result.back() != ':') result += ':';
  result += setting;
  return result;
}

bool relaunchWithRuntimeEnv(char** argv, std::string* error) {
  const char* marker = std::getenv(kRelaunchedMarker);
  const std::optional<std::string> tunables =
      relaunchTunables(std::getenv(kTunablesVariable), marker, kMallocTunable);
  // Children (the web engine's processes, the file manager) need no marker.
  if (marker) unsetenv(kRelaunchedMarker);
  if (!tunables) return true;
  setenv(kTunablesVariable, tunables->c_str(), 1);
  setenv(kRelaunchedMarker, "1", 1);
  // On success execv does not return, so everything below handles failure. errno is saved first,
  // since later calls may overwrite it.
  execv("/proc/self/exe", argv);
  const int code = errno;
  unsetenv(kRelaunchedMarker);
  return fail(error, std::string("无法带内存设置重新启动：") + std::strerror(code));
}

}  // namespace lum::mac
