#include "engine_harness.h"

#include <chrono>

#include "lum_host.h"

namespace lum::mac::test {
namespace {

struct ScriptResult {
  bool done = false;
  std::string text;
};

void finishScript(GObject* view, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<ScriptResult*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    outcome->text = std::string("throws: ") + error->message;
    g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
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
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

void spinPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

void EngineTest::SetUp() {
  static const bool display = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(display) << "no display: run through with-xvfb.sh";
  if (withHost()) {
    host_ = lum_host_create(files_.makeDir("host").c_str(), nullptr, nullptr);
    lum_mac_register_platform_handlers(host_);
  }
  policy_ = std::make_unique<NavigationPolicy>(std::nullopt);
  window_ = std::make_unique<MainWindow>(nullptr, LUM_ENGINE_WEB_ROOT, host_, *policy_);
  gtk_widget_show_all(GTK_WIDGET(window_->window()));
  load("lum://app/");
}

void EngineTest::TearDown() {
  window_.reset();
  spinPending();
  lum_host_destroy(host_);
}

std::string EngineTest::run(const std::string& body) {
  ScriptResult outcome;
  webkit_web_view_call_async_javascript_function(window_->webView(), body.c_str(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, finishScript, &outcome);
  if (!spinUntil([&] { return outcome.done; })) {
    ADD_FAILURE() << "script did not finish: " << body;
    // The callback still holds `outcome`: wait for it rather than return.
    spinUntil([&] { return outcome.done; }, 60000);
  }
  return outcome.text;
}

void EngineTest::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(window_->webView(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void EngineTest::load(const char* uri) {
  bool finished = false;
  const gulong handler = g_signal_connect(
      window_->webView(), "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
      }),
      &finished);
  webkit_web_view_load_uri(window_->webView(), uri);
  EXPECT_TRUE(spinUntil([&] { return finished; })) << "page did not load: " << uri;
  g_signal_handler_disconnect(window_->webView(), handler);
}

}  // namespace lum::mac::test
