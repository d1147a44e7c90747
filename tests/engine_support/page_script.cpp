/*
 * Makes WebKitGTK's asynchronous calls look synchronous to a test by iterating the default main
 * context until a callback sets a flag. The script runner and the loader both hand WebKit a
 * pointer to a local variable, so neither may return while a callback could still write to it: the
 * first waits without limit, the second disconnects its handler.
 */
#include "page_script.h"

#include <chrono>

namespace lum::test {
namespace {

struct ScriptResult {
  bool done = false;
  std::string text;
};

void finishScript(GObject* view, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<ScriptResult*>(data);
  GError* error = nullptr;
  // Gives either an owned value or null with `error` set, so each branch below releases just the
  // one it got.
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    outcome->text = std::string("throws: ") + error->message;
    g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    // A result without a JSON form, such as undefined, gives null here.
    outcome->text = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  }
  outcome->done = true;
}

}  // namespace

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    // The iteration does not block, so an idle loop sleeps 200 microseconds instead of burning a
    // core, and still notices the deadline.
    if (!g_main_context_pending(nullptr)) g_usleep(200);
  }
  return true;
}

void spinPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

std::string runPageScript(WebKitWebView* view, const std::string& body) {
  ScriptResult outcome;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, finishScript,
                                                 &outcome);
  // The callback holds `outcome`: never return before it has run.
  while (!spinUntil([&] { return outcome.done; }, 60000)) {
  }
  return outcome.text;
}

bool loadAndWait(WebKitWebView* view, const char* uri) {
  bool finished = false;
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
      }),
      &finished);
  webkit_web_view_load_uri(view, uri);
  const bool loaded = spinUntil([&] { return finished; });
  // After a timeout the view could still emit the signal, and `finished` is gone once this
  // returns.
  g_signal_handler_disconnect(view, handler);
  return loaded;
}

}  // namespace lum::test
