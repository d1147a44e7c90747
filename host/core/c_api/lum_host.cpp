/*
 * Wraps a lum::Host in an opaque handle and translates between C arguments and the C++ calls
 * behind them. Null arguments are answered first; guarded then swaps an exception for the
 * function's failure value. Text answers leave as copies made by duplicateForC, since the strings
 * they come from may not outlive the call.
 */
#include "lum_host.h"

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "c_text.h"
#include "lum_host_cpp.h"
#include "method_table.h"
#include "paths.h"

struct lum_host {
  explicit lum_host(std::filesystem::path dir) : host(std::move(dir)) {}
  lum::Host host;
};

namespace {

using lum::duplicateForC;

bool isEmpty(const char* text) { return !text || !*text; }

// Runs `body` and turns any exception into `fallback`: nothing thrown may
// cross the C boundary.
template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

lum::Host& lum_host_cpp(lum_host* handle) { return handle->host; }

extern "C" {

lum_host* lum_host_create(const char* base_dir, lum_log_fn log, void* user_data) {
  // Has its own try instead of guarded because a failure must also reach the log.
  try {
    // Building a path from a null pointer is undefined, so null and "" both become an empty path.
    return new lum_host(isEmpty(base_dir) ? std::filesystem::path() : std::filesystem::path(base_dir));
  } catch (...) {
    if (log) log(3, "lum_host_create failed", user_data);
    return nullptr;
  }
}

char* lum_host_call(lum_host* host, const char* method, const char* params_json) {
  if (!host || !method) return nullptr;
  // The result type is spelled out: a bare nullptr would deduce std::nullptr_t, which cannot carry
  // the char* of the body.
  return guarded<char*>(nullptr, [&] {
    const std::string answer =
        host->host.dispatcher().Dispatch(method, params_json ? params_json : "");
    return duplicateForC(answer);
  });
}

void lum_host_free(char* text) { std::free(text); }

// Deleting a null pointer does nothing, so no check is needed.
void lum_host_destroy(lum_host* host) { delete host; }

char* lum_host_cache_dir(lum_host* host) {
  if (!host) return nullptr;
  return guarded<char*>(nullptr, [&] { return duplicateForC(host->host.cacheDir().native()); });
}

char* lum_host_logs_dir(lum_host* host) {
  if (!host) return nullptr;
  return guarded<char*>(nullptr, [] { return duplicateForC(lum::logsDir().native()); });
}

int lum_path_allowed(const char* root, const char* path) {
  if (isEmpty(root) || isEmpty(path)) return 0;
  return guarded(0, [&] { return lum::isPathAllowed(root, path) ? 1 : 0; });
}

int lum_session_roots_add(lum_host* host, const char* dir) {
  if (!host || isEmpty(dir)) return 0;
  return guarded(0, [&] { return host->host.sessionRoots().Add(dir) ? 1 : 0; });
}

void lum_session_roots_reset(lum_host* host) {
  if (host) host->host.sessionRoots().Reset();
}

int lum_path_allowed_session(lum_host* host, const char* path) {
  if (!host || isEmpty(path)) return 0;
  return guarded(0, [&] { return host->host.sessionRoots().Allows(path) ? 1 : 0; });
}

int lum_method_lane(const char* method) {
  const lum::MethodInfo* info = method ? lum::findMethod(method) : nullptr;
  return static_cast<int>(info ? info->lane : lum::MethodLane::Io);
}

void lum_host_set_event_sink(lum_host* host, lum_event_fn sink, void* user_data) {
  if (!host) return;
  // Null must become an empty listener. Wrapped in the lambda below it would look like a real one,
  // and the next event would call a null function pointer.
  if (!sink) {
    host->host.events()->Listen(nullptr);
    return;
  }
  guarded(0, [&] {
    // Captures by value, because the listener outlives this call and its parameters.
    host->host.events()->Listen([sink, user_data](std::string_view name, std::string_view payload) {
      // The views are slices of longer texts; C wants them terminated.
      const std::string nameText(name);
      const std::string payloadText(payload);
      sink(nameText.c_str(), payloadText.c_str(), user_data);
    });
    return 0;
  });
}

}  // extern "C"
