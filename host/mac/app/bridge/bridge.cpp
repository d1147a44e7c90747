#include "bridge/bridge.h"

#include <algorithm>
#include <vector>

#include "bridge/js_value.h"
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

PostedCall readPostedCall(JSCValue* body) {
  PostedCall call;
  call.isObject = jsc_value_is_object(body) && !jsc_value_is_array(body);
  if (!call.isObject) return call;
  call.id = numberMember(body, "id");
  call.method = stringMember(body, "method");
  call.paramsJson = jsonMember(body, "params");
  return call;
}

}  // namespace

Bridge::Bridge(lum_host* host, const NavigationPolicy& policy)
    : host_(host),
      channel_(kBridgeMessageName, policy, [this](JSCValue* body) { receive(body); }),
      sender_(channel_.sender()),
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

void Bridge::emit(std::string_view name, std::string_view payload) {
  sender_.evaluate(emitScript(name, payload));
}

void Bridge::receive(JSCValue* body) {
  CallPlan plan = planCall(readPostedCall(body));
  switch (plan.action) {
    case CallPlan::Action::drop:
      logMessage("bridge: 消息格式不对：" + describeValue(body));
      return;
    case CallPlan::Action::reply:
      sender_.evaluate(resolveScript(plan.id, plan.text));
      return;
    case CallPlan::Action::run:
      dispatch(std::move(plan));
      return;
  }
}

void Bridge::dispatch(CallPlan plan) {
  const BridgeLane lane = plan.lane;
  auto run = [host = host_, sender = sender_, plan = std::move(plan)] {
    sender.evaluate(resolveScript(plan.id, callHost(host, plan.method, plan.text)));
  };
  switch (lane) {
    case BridgeLane::Main: run(); return;
    case BridgeLane::Io: ioLane_.post(std::move(run)); return;
    case BridgeLane::Heavy: heavyLane_.post(std::move(run)); return;
  }
}

}  // namespace lum::mac
