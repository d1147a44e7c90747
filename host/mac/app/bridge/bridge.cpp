#include "bridge/bridge.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "bridge/js_value.h"
#include "bridge/main_thread.h"
#include "bridge/script_batch.h"
#include "shell_log.h"

namespace lum::mac {
namespace {

// The sources already added to a content manager, so that attaching twice
// installs one copy.
constexpr char kInstalledScripts[] = "lum-installed-user-scripts";

void installUserScriptOnce(WebKitUserContentManager* manager, const std::string& source) {
  auto* installed =
      static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(manager), kInstalledScripts));
  if (!installed) {
    installed = new std::vector<std::string>();
    g_object_set_data_full(G_OBJECT(manager), kInstalledScripts, installed, [](gpointer data) {
      delete static_cast<std::vector<std::string>*>(data);
    });
  }
  if (std::find(installed->begin(), installed->end(), source) != installed->end()) return;
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  installed->push_back(source);
}

// The page script posts each call as one string; anything else is no call.
PostedCall postedCall(JSCValue* body) {
  const std::optional<std::string> message = stringValue(body);
  return message ? readPostedCall(*message) : PostedCall{};
}

}  // namespace

Bridge::Bridge(lum_host* host, const NavigationPolicy& policy)
    : host_(host),
      channel_(kBridgeMessageName, policy,
               [this](JSCValue* body, PageReply reply) { receive(body, std::move(reply)); }),
      sender_(channel_.sender()),
      events_(std::make_shared<Events>()),
      ioLane_("bridge.io"),
      heavyLane_("bridge.heavy") {}

void Bridge::attach(WebKitWebView* view) {
  installUserScriptOnce(webkit_web_view_get_user_content_manager(view), userScriptSource());
  channel_.attach(view);
}

void Bridge::detach() {
  channel_.detach();
  ioLane_.stop();
  heavyLane_.stop();
}

// The events on their way to the page, and when it last got some.
struct Bridge::Events {
  ScriptBatch scripts;
  std::atomic<gint64> lastTakeUs{0};  // g_get_monotonic_time

  std::string take() {
    lastTakeUs = g_get_monotonic_time();
    return scripts.take();
  }
};

// A lone event goes at once. One that follows a delivery within a frame
// waits for the frame, and the others of its burst reach the page with it as
// one script: while a cache task's thumbnails land, one evaluation an event
// cost the web process far more than the page's own handling of the events.
void Bridge::emit(std::string_view name, std::string_view payload) {
  if (!events_->scripts.add(emitScript(name, payload))) return;
  if (g_get_monotonic_time() - events_->lastTakeUs >= gint64{kFrameMs} * 1000) {
    sender_.evaluate(events_->take());
    return;
  }
  postToMainThreadNextFrame([events = events_, sender = sender_] { sender.evaluate(events->take()); });
}

void Bridge::receive(JSCValue* body, PageReply reply) {
  CallPlan plan = planCall(postedCall(body));
  switch (plan.action) {
    case CallPlan::Action::drop:
      logMessage("bridge: 消息格式不对：" + describeValue(body));
      reply.decline();
      return;
    case CallPlan::Action::reply:
      reply.answer(plan.text);
      return;
    case CallPlan::Action::run:
      dispatch(std::move(plan), std::move(reply));
      return;
  }
}

void Bridge::dispatch(CallPlan plan, PageReply reply) {
  if (plan.lane == BridgeLane::Main) {
    reply.answer(callHost(host_, plan.method, plan.text));
    return;
  }
  SerialLane& lane = plan.lane == BridgeLane::Heavy ? heavyLane_ : ioLane_;
  // The lanes and the main-thread queue take copyable tasks, so the reply is
  // shared; each task moves it on to the next, and its last owner is always
  // on the main thread: the hop, or stop() dropping the task unrun.
  lane.post([host = host_, plan = std::move(plan),
             reply = std::make_shared<PageReply>(std::move(reply))]() mutable {
    std::string answer = callHost(host, plan.method, plan.text);
    postToMainThread([reply = std::move(reply), answer = std::move(answer)] { reply->answer(answer); });
  });
}

}  // namespace lum::mac
