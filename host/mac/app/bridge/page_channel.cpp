#include "bridge/page_channel.h"

#include "bridge/main_thread.h"
#include "navigation_policy.h"
#include "shell_log.h"

namespace lum::mac {

void PageChannel::Sender::evaluate(std::string script) const {
  postToMainThread([view = view_, script = std::move(script)] {
    const auto target = view.lock();
    if (!target || !*target) return;
    webkit_web_view_evaluate_javascript(*target, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

PageChannel::PageChannel(std::string handlerName, const NavigationPolicy& policy,
                         Receiver receiver)
    : handlerName_(std::move(handlerName)),
      policy_(policy),
      receiver_(std::move(receiver)),
      view_(std::make_shared<WebKitWebView*>(nullptr)) {}

PageChannel::~PageChannel() { detach(); }

void PageChannel::attach(WebKitWebView* view) {
  manager_ = webkit_web_view_get_user_content_manager(view);
  // Connected before registering, so that no early message is lost.
  const std::string signal = "script-message-received::" + handlerName_;
  signalId_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler(manager_, handlerName_.c_str());
  *view_ = view;
  uriSignalId_ = g_signal_connect(view, "notify::uri", G_CALLBACK(onUriChanged), this);
  onUriChanged(view, nullptr, this);
}

void PageChannel::detach() {
  if (!manager_) return;
  webkit_user_content_manager_unregister_script_message_handler(manager_, handlerName_.c_str());
  g_signal_handler_disconnect(manager_, signalId_);
  g_signal_handler_disconnect(*view_, uriSignalId_);
  manager_ = nullptr;
  *view_ = nullptr;
}

PageChannel::Sender PageChannel::sender() const {
  Sender sender;
  sender.view_ = view_;
  return sender;
}

void PageChannel::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  if (!*channel->view_) return;
  if (!channel->appPage_) {
    logMessage("bridge: 忽略非应用页面发给 " + channel->handlerName_ + " 的消息：" + channel->uri_);
    return;
  }
  channel->receiver_(webkit_javascript_result_get_js_value(result));
}

void PageChannel::onUriChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  channel->uri_ = uri ? uri : "";
  channel->appPage_ = channel->policy_.isAppPage(channel->uri_);
}

}  // namespace lum::mac
