// The bridge against the engine's floor in the same engine and run: a bare
// page whose handler answers each message through its reply, at once, from
// the main thread. Alternating rounds; prints the figures and the ratios:
//   1. sequential convert_file_src calls (page -> core -> page) against the
//      bare reply ping-pong: at most 1.15x. Also against a bare ping-pong
//      answered with evaluated script, the anchor of the bridge before it
//      answered through the reply: at most 0.8x that bridge's ratio;
//   2. a 10 MB answer (base64 text) against a bare 10 MB reply: at most 1.15x;
//   3. 16 calls in flight, each answered call followed by the next:
//      throughput at least 0.9x that of the bare page's pipelined replies;
//   4. one event pushed to the page (a task event's payload, Bridge::emit)
//      against a bare page's event (evaluated script calling the listener):
//      at most 1.2x. The page asks for each event with a plain message, a
//      quiet spell after the last (the bridge holds an event that follows a
//      delivery within a frame back for that frame, to send a burst as one
//      script), and acknowledges it with another; timed here from the push
//      to the acknowledgement. The event has a name of its own: the page's
//      task watcher, which listens to "task", would add its work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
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
constexpr int kRounds = 21;
constexpr int kRoundTrips = 300;
constexpr int kInFlight = 16;
constexpr int kPipelinedCalls = 50 * kInFlight;
constexpr int kEvents = 20;
// Longer than the frame (16 ms) a following event waits for.
constexpr int kQuietMs = 25;
constexpr std::size_t kBigAnswer = 10u << 20;

// The bridge that answered with evaluated script, against the same bare
// evaluate ping-pong on this machine: 1.33-1.58x over several runs of the
// benchmark of that time. The lowest is taken, so the goal against it is the
// strictest.
constexpr double kEvaluateBridgeRatio = 1.33;

constexpr char kSmallAnswer[] = "lum://local/%2Ftmp%2Fphoto%201%2Ejpg";
constexpr char kTaskEvent[] =
    R"({"id":"cache-7f3a","kind":"cache","status":"running","orderId":"O-1024",)"
    R"("orderLineId":"L-3","shootRound":1,"done":57,"total":200,"failed":0,)"
    R"("startedAt":"2024-05-01T09:30:00Z","revision":58,"file":{"photoId":"P-0057",)"
    R"("name":"IMG_0057.jpg","status":"done","index":56,)"
    R"("localThumbPath":"/home/studio/.cache/lum/O-1024/L-3/thumbs/IMG_0057.jpg"}})";

struct BareAnchor {
  WebKitWebView* view = nullptr;
  std::string bigAnswer;
};

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The engine's floor: the page posts a short string, the answer comes back
// as a string through the message's reply.
gboolean replyPing(WebKitUserContentManager*, JSCValue* body, WebKitScriptMessageReply* reply,
                   gpointer data) {
  const auto* anchor = static_cast<BareAnchor*>(data);
  char* asked = jsc_value_to_string(body);
  const bool big = std::string_view(asked) == "big";
  g_free(asked);
  GBytes* bytes = big ? g_bytes_new_static(anchor->bigAnswer.data(), anchor->bigAnswer.size())
                      : g_bytes_new_static(kSmallAnswer, sizeof kSmallAnswer - 1);
  JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(body), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The anchor before the reply: the answer as evaluated script.
void evaluatePing(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  evaluate(static_cast<WebKitWebView*>(view), std::string("window.__pong(\"") + kSmallAnswer + "\");");
}

// From each push to the page's acknowledgement, both seen in this process:
// the page's clock counts whole milliseconds, too coarse for one event.
struct EventClock {
  gint64 pushedAt = 0;
  gint64 totalUs = 0;
} eventClock;

void pushBareEvent(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  eventClock.pushedAt = g_get_monotonic_time();
  evaluate(static_cast<WebKitWebView*>(view), std::string("window.__event(") + kTaskEvent + ");");
}

void pushBridgeEvent(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer bridge) {
  eventClock.pushedAt = g_get_monotonic_time();
  static_cast<lum::mac::Bridge*>(bridge)->emit("bench", kTaskEvent);
}

void eventArrived(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  eventClock.totalUs += g_get_monotonic_time() - eventClock.pushedAt;
}

template <typename Handler>
void addHandler(WebKitWebView* view, const char* name, Handler handler, gpointer data) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, (std::string("script-message-received::") + name).c_str(),
                   G_CALLBACK(handler), data);
  webkit_user_content_manager_register_script_message_handler(manager, name);
}

// A page script timing `count` runs of `once` (an async expression),
// one after the other.
std::string sequential(int count, const std::string& once) {
  return "const once = async () => " + once + ";\nconst start = performance.now();\nfor (let i = 0; i < " +
         std::to_string(count) + "; i++) await once();\nreturn performance.now() - start;";
}

// `count` runs of `once`, each after a quiet spell of `quietMs`; answers 0.
std::string spaced(int count, int quietMs, const std::string& once) {
  return "const once = async () => " + once + ";\nfor (let i = 0; i < " + std::to_string(count) +
         "; i++) {\n  await new Promise((resolve) => setTimeout(resolve, " + std::to_string(quietMs) +
         "));\n  await once();\n}\nreturn 0;";
}

// The same with `width` of them in flight all the time.
std::string pipelined(int count, int width, const std::string& once) {
  return "const once = async () => " + once + ";\nlet started = 0;\nconst lane = async () => {\n  while (started < " +
         std::to_string(count) + ") { started++; await once(); }\n};\nconst start = performance.now();\n" +
         "await Promise.all(Array.from({length: " + std::to_string(width) +
         "}, lane));\nreturn performance.now() - start;";
}

const std::string kBarePing = "window.webkit.messageHandlers.ping.postMessage('small')";
const std::string kBareBig = "window.webkit.messageHandlers.ping.postMessage('big')";
const std::string kBareEvaluatePing =
    "new Promise((resolve) => { window.__pong = resolve; window.webkit.messageHandlers.pingEval.postMessage(0); })";
const std::string kBridgeCall = "lumHost.call('convert_file_src', {path: '/tmp/photo 1.jpg'})";
const std::string kBridgeBig = "lumHost.call('read_file_base64', {path: '/tmp/photo 1.jpg'})";
const std::string kAwaitEvent =
    "new Promise((resolve) => { window.__arrived = (payload) => { "
    "window.webkit.messageHandlers.arrived.postMessage(0); resolve(payload); }; "
    "window.webkit.messageHandlers.trigger.postMessage(0); })";
const std::string kBareListener = "window.__event = (payload) => window.__arrived(payload);";
const std::string kBridgeListener =
    "if (!window.__listening) { window.__listening = true; lumHost.on('bench', (payload) => window.__arrived(payload)); }";

struct Finished {
  bool done = false;
  std::string text;
};

// Runs `body` as an async function in the page and answers its number. The
// main loop waits as the application's does (blocking, not polling), so that
// a hop from a lane to the main thread costs what it costs there.
double milliseconds(WebKitWebView* view, const std::string& body) {
  Finished finished;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Finished*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          outcome->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          outcome->text = error->message;
          g_error_free(error);
        }
        outcome->done = true;
      },
      &finished);
  while (!finished.done) g_main_context_iteration(nullptr, TRUE);
  char* end = nullptr;
  const double value = std::strtod(finished.text.c_str(), &end);
  if (end == finished.text.c_str()) {
    std::fprintf(stderr, "bench script failed: %s\n", finished.text.c_str());
    std::exit(1);
  }
  return value;
}

// The milliseconds from push to acknowledgement of `kEvents` lone events.
double eventMilliseconds(WebKitWebView* view, const std::string& listener) {
  eventClock.totalUs = 0;
  milliseconds(view, listener + spaced(kEvents, kQuietMs, kAwaitEvent));
  return static_cast<double>(eventClock.totalUs) / 1000;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Under the HOME that run.sh points at a temporary folder.
lum_host* benchHost(const std::string& payload) {
  lum_host* host = lum_host_create(nullptr, nullptr, nullptr);
  lum_mac_register_platform_handlers(host);
  lum::CommandDispatcher& dispatcher = lum_host_cpp(host).dispatcher();
  // The file handlers may not be registered in this build; a stand-in
  // answers the same shape, so the bridge is what is measured.
  if (!dispatcher.HasHandler("convert_file_src")) {
    dispatcher.Register("convert_file_src", [](const lum::Json&) { return lum::Json(kSmallAnswer); });
  }
  // The 10 MB answer comes from memory, as the anchor's does.
  dispatcher.Register("read_file_base64", [payload](const lum::Json&) { return lum::Json(payload); });
  return host;
}

struct Samples {
  std::vector<double> bare, ours;
};

void report(const char* what, const Samples& samples, int count, double goal, bool throughput) {
  const double bare = median(samples.bare) / count;
  const double ours = median(samples.ours) / count;
  std::printf("%s, bare:    %.3f ms\n", what, bare);
  std::printf("%s, bridge:  %.3f ms\n", what, ours);
  if (throughput) {
    std::printf("throughput: bare %.0f calls/s, bridge %.0f calls/s, ratio %.2fx (goal >= %.2fx)\n",
                1000 / bare, 1000 / ours, bare / ours, goal);
  } else {
    std::printf("ratio: %.2fx (goal <= %.2fx)\n", ours / bare, goal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The web processes paint as the application's do.
  lum::mac::chooseWebPainting();
  gtk_init(&argc, &argv);
  const std::string payload(kBigAnswer, 'A');

  BareAnchor anchor{lum::bench::newBareView(LUM_WEB_ROOT), payload};
  WebKitUserContentManager* bareManager = webkit_web_view_get_user_content_manager(anchor.view);
  g_signal_connect(bareManager, "script-message-with-reply-received::ping", G_CALLBACK(replyPing), &anchor);
  webkit_user_content_manager_register_script_message_handler_with_reply(bareManager, "ping", nullptr);
  addHandler(anchor.view, "pingEval", evaluatePing, anchor.view);
  addHandler(anchor.view, "trigger", pushBareEvent, anchor.view);
  addHandler(anchor.view, "arrived", eventArrived, nullptr);
  lum::bench::showInWindow(anchor.view);
  lum::test::loadAndWait(anchor.view, "lum://app/");

  lum_host* host = benchHost(payload);
  const lum::mac::NavigationPolicy policy(std::nullopt);
  auto window = std::make_unique<lum::mac::MainWindow>(nullptr, LUM_WEB_ROOT, host, policy);
  WebKitWebView* ours = window->webView();
  addHandler(ours, "trigger", pushBridgeEvent, &window->bridge());
  addHandler(ours, "arrived", eventArrived, nullptr);
  gtk_widget_show_all(GTK_WIDGET(window->window()));
  lum::test::loadAndWait(ours, "lum://app/");

  Samples trips, big, inFlight, events;
  std::vector<double> evaluatePingPong;
  for (int round = 0; round < kRounds; ++round) {
    trips.bare.push_back(milliseconds(anchor.view, sequential(kRoundTrips, kBarePing)));
    trips.ours.push_back(milliseconds(ours, sequential(kRoundTrips, kBridgeCall)));
    evaluatePingPong.push_back(milliseconds(anchor.view, sequential(kRoundTrips, kBareEvaluatePing)));
    inFlight.bare.push_back(milliseconds(anchor.view, pipelined(kPipelinedCalls, kInFlight, kBarePing)));
    inFlight.ours.push_back(milliseconds(ours, pipelined(kPipelinedCalls, kInFlight, kBridgeCall)));
    events.bare.push_back(eventMilliseconds(anchor.view, kBareListener));
    events.ours.push_back(eventMilliseconds(ours, kBridgeListener));
    if (round % 2 == 0) {
      big.bare.push_back(milliseconds(anchor.view, sequential(1, kBareBig)));
      big.ours.push_back(milliseconds(ours, sequential(1, kBridgeBig)));
    }
  }

  report("round trip", trips, kRoundTrips, 1.15, false);
  const double againstEvaluate = median(trips.ours) / median(evaluatePingPong);
  std::printf("round trip, bare evaluate ping-pong: %.3f ms; bridge against it %.2fx, "
              "against the evaluating bridge's %.2fx: %.2fx (goal <= 0.80x)\n",
              median(evaluatePingPong) / kRoundTrips, againstEvaluate, kEvaluateBridgeRatio,
              againstEvaluate / kEvaluateBridgeRatio);
  report("10 MB answer", big, 1, 1.15, false);
  report("16 calls in flight, per call", inFlight, kPipelinedCalls, 0.9, true);
  report("one event", events, kEvents, 1.2, false);

  window.reset();
  lum::test::spinPending();
  lum_host_destroy(host);
  return 0;
}
