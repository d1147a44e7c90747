#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum::mac {

// The malloc setting the application runs with, "name=value" (defined in
// scripts/runtime-env.sh).
extern const char kMallocTunable[];

// Set in the environment of a process that relaunchWithRuntimeEnv started;
// that process removes it again.
inline constexpr char kRelaunchedMarker[] = "LUM_RELAUNCHED";

// The GLIBC_TUNABLES value a relaunch should run with: `tunables` (the
// current value, null when unset) with `setting` ("name=value") added.
// None when the process was already relaunched (`marker` not null) or the
// tunable `name` is already set, to any value: the user's own choice wins.
std::optional<std::string> relaunchTunables(const char* tunables, const char* marker,
                                            std::string_view setting);

// glibc reads GLIBC_TUNABLES only when a process starts, so a start without
// the application's malloc setting (large answers fill fresh memory, which
// huge pages make cheaper to fault in) runs this program again, once, with
// kMallocTunable added. Call it first in main, before the application
// starts threads of its own: it changes the environment.
// Returns only when this process goes on: true when no relaunch was needed,
// false with `error` when the relaunch failed (it runs without the setting).
bool relaunchWithRuntimeEnv(char** argv, std::string* error);

}  // namespace lum::mac
