// The bridge against a bare message round trip in the same engine and run:
// sequential convert_file_src calls (page -> core -> page), and a 10 MB
// answer (base64 text) resolved in the page. Prints both and the ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_view.h"
#include "json.h"
#include "lum_host.h"
#include "lum_host_cpp.h"
#include "main_window.h"
#include "navigation_policy.h"
#include "page_script.h"
#include "web_painting.h"

namespace {

// Short alternating rounds, so that load from elsewhere on the machine
// falls on both sides alike.
constexpr int kRoundTrips = 300;
constexpr int kRounds = 21;
constexpr std::size_t kBigAnswer = 10u << 20;

struct BareAnchor {
  WebKitWebView* view;
  std::string bigLiteral;
};

// Answers every "ping" at once from the main thread with its id, as any
// reply must carry one, and the big literal when the page asks for it.
void answerPing(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  const auto* anchor = static_cast<BareAnchor*>(data);
  JSCValue* body = webkit_javascript_result_get_js_value(result);
  JSCValue* id = jsc_value_object_get_property(body, "id");
  JSCValue* big = jsc_value_object_get_property(body, "big");
  const std::string script = "window.__pong(" + std::to_string(jsc_value_to_int32(id)) + ", " +
                             (jsc_value_to_boolean(big) ? anchor->bigLiteral : "null") + ");";
  g_object_unref(id);
  g_object_unref(big);
  webkit_web_view_evaluate_javascript(anchor->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string bareCalls(int count, bool big) {
  return R"JS(
    window.__pong = (id, value) => window.__resolve(value);
    let nextId = 1;
    const call = () => new Promise((resolve) => {
      window.__resolve = resolve;
      window.webkit.messageHandlers.ping.postMessage({id: nextId++, big: )JS" +
         std::string(big ? "true" : "false") + R"JS(});
    });
    const start = performance.now();
    for (let i = 0; i < )JS" +
         std::to_string(count) + R"JS(; i++) await call();
    return performance.now() - start;)JS";
}

std::string bridgeCalls(int count, const char* method) {
  return R"JS(
    const start = performance.now();
    for (let i = 0; i < )JS" +
         std::to_string(count) + R"JS(; i++) {
      await lumHost.call(')JS" + method + R"JS(', {path: '/tmp/photo 1.jpg'});
    }
    return performance.now() - start;)JS";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double milliseconds(WebKitWebView* view, const std::string& body) {
  const std::string answer = lum::test::runPageScript(view, body);
  char* end = nullptr;
  const double value = std::strtod(answer.c_str(), &end);
  if (end == answer.c_str()) {
    std::fprintf(stderr, "bench script failed: %s\n", answer.c_str());
    std::exit(1);
  }
  return value;
}

// Under the HOME that run.sh points at a temporary folder.
lum_host* benchHost(const std::string& payload) {
  lum_host* host = lum_host_create(nullptr, nullptr, nullptr);
  lum_mac_register_platform_handlers(host);
  lum::CommandDispatcher& dispatcher = lum_host_cpp(host).dispatcher();
  // The file handlers may not be registered in this build; a stand-in
  // answers the same shape, so the bridge is what is measured.
  if (!dispatcher.HasHandler("convert_file_src")) {
    dispatcher.Register("convert_file_src", [](const lum::Json&) {
      return lum::Json("lum://local/%2Ftmp%2Fphoto%201%2Ejpg");
    });
  }
  // The 10 MB answer comes from memory, as the anchor's does.
  dispatcher.Register("read_file_base64", [payload](const lum::Json&) { return lum::Json(payload); });
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  // The web processes paint as the application's do.
  lum::mac::chooseWebPainting();
  gtk_init(&argc, &argv);
  const std::string payload(kBigAnswer, 'A');

  BareAnchor anchor{lum::bench::newBareView(LUM_WEB_ROOT), "\"" + payload + "\""};
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(anchor.view);
  g_signal_connect(manager, "script-message-received::ping", G_CALLBACK(answerPing), &anchor);
  webkit_user_content_manager_register_script_message_handler(manager, "ping");
  lum::bench::showInWindow(anchor.view);
  lum::test::loadAndWait(anchor.view, "lum://app/");

  lum_host* host = benchHost(payload);
  const lum::mac::NavigationPolicy policy(std::nullopt);
  auto window = std::make_unique<lum::mac::MainWindow>(nullptr, LUM_WEB_ROOT, host, policy);
  gtk_widget_show_all(GTK_WIDGET(window->window()));
  lum::test::loadAndWait(window->webView(), "lum://app/");

  std::vector<double> bareTrips, bridgeTrips, bareBig, bridgeBig;
  for (int round = 0; round < kRounds; ++round) {
    bareTrips.push_back(milliseconds(anchor.view, bareCalls(kRoundTrips, false)));
    bridgeTrips.push_back(milliseconds(window->webView(), bridgeCalls(kRoundTrips, "convert_file_src")));
    if (round % 4 == 0) {
      bareBig.push_back(milliseconds(anchor.view, bareCalls(1, true)));
      bridgeBig.push_back(milliseconds(window->webView(), bridgeCalls(1, "read_file_base64")));
    }
  }

  const double bareTrip = median(bareTrips) / kRoundTrips;
  const double bridgeTrip = median(bridgeTrips) / kRoundTrips;
  std::printf("round trip, bare ping-pong:    %.3f ms (%.0f calls/s)\n", bareTrip, 1000 / bareTrip);
  std::printf("round trip, convert_file_src:  %.3f ms (%.0f calls/s)\n", bridgeTrip, 1000 / bridgeTrip);
  std::printf("ratio: %.2fx (target <= 1.25x)\n", bridgeTrip / bareTrip);
  std::printf("10 MB answer, bare:    %.0f ms\n", median(bareBig));
  std::printf("10 MB answer, bridge:  %.0f ms\n", median(bridgeBig));
  std::printf("ratio: %.2fx (target <= 1.25x)\n", median(bridgeBig) / median(bareBig));

  window.reset();
  lum::test::spinPending();
  lum_host_destroy(host);
  return 0;
}
