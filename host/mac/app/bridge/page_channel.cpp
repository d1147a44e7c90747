/*
 * Ties one named script message handler to one web view. After attach, each change of the view's
 * URI refreshes appPage_, and servesPage consults that before a message body reaches the receiver.
 * Which alternative receiver_ holds decides whether the handler is registered with replies.
 * Scripts go the other way through a Sender, which holds the shared view pointer weakly. The
 * view's destroy signal and the destructor both end in detach, which does its work once per
 * attach.
 */
#include "bridge/page_channel.h"

#include <utility>

#include "bridge/main_thread.h"
#include "navigation_policy.h"
#include "shell_log.h"

namespace lum::mac {

void PageChannel::Sender::evaluate(std::string script) const {
  runOnMainThread([view = view_, script = std::move(script)] {
    // Two ways to find no view: lock fails once the channel itself is gone, and the pointer inside
    // is null before attach and after detach. The test runs inside the task, on the main thread,
    // because the view may go while the script waits in the queue.
    const auto target = view.lock();
    if (!target || !*target) return;
    webkit_web_view_evaluate_javascript(*target, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

PageChannel::PageChannel(std::string handlerName, const NavigationPolicy& policy,
                         Receiver receiver)
    : handlerName_(std::move(handlerName)), policy_(policy), receiver_(std::move(receiver)) {}

PageChannel::PageChannel(std::string handlerName, const NavigationPolicy& policy,
                         ReplyingReceiver receiver)
    : handlerName_(std::move(handlerName)), policy_(policy), receiver_(std::move(receiver)) {}

PageChannel::~PageChannel() { detach(); }

void PageChannel::attach(WebKitWebView* view) {
  // The channel's own reference, given back at the end of detach. A non-null manager_ is also what
  // marks the channel as attached.
  manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  // Connected before registering, so that no early message is lost.
  if (std::holds_alternative<Receiver>(receiver_)) {
    const std::string signal = "script-message-received::" + handlerName_;
    messageSignalId_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, handlerName_.c_str());
  } else {
    const std::string signal = "script-message-with-reply-received::" + handlerName_;
    messageSignalId_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(onMessageWithReply), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, handlerName_.c_str(),
                                                                           nullptr);
  }
  *view_ = view;
  uriSignalId_ = g_signal_connect(view, "notify::uri", G_CALLBACK(onUriChanged), this);
  // The engine keeps a bare pointer to the content manager for its handler
  // and has crashed on a message after the manager was gone.
  destroySignalId_ = g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), this);
  // notify::uri reports changes only, so the URI the view already has is read here; otherwise
  // appPage_ would stay false until the next navigation.
  onUriChanged(view, nullptr, this);
}

void PageChannel::detach() {
  if (!manager_) return;
  // Everything that uses the manager comes before the unref below, which may be the last
  // reference. Likewise *view_ is cleared only after its two handlers are disconnected by id.
  webkit_user_content_manager_unregister_script_message_handler(manager_, handlerName_.c_str());
  g_signal_handler_disconnect(manager_, messageSignalId_);
  g_signal_handler_disconnect(*view_, uriSignalId_);
  g_signal_handler_disconnect(*view_, destroySignalId_);
  g_object_unref(std::exchange(manager_, nullptr));
  *view_ = nullptr;
}

PageChannel::Sender PageChannel::sender() const {
  Sender sender;
  sender.view_ = view_;
  return sender;
}

bool PageChannel::servesPage() const {
  if (!*view_) return false;
  if (!appPage_) logMessage("bridge: 忽略非应用页面发给 " + handlerName_ + " 的消息：" + uri_);
  return appPage_;
}

void PageChannel::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  if (!channel->servesPage()) return;
  std::get<Receiver>(channel->receiver_)(webkit_javascript_result_get_js_value(result));
}

gboolean PageChannel::onMessageWithReply(WebKitUserContentManager*, JSCValue* body,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  // Made before the page is checked, so that both branches settle the promise: a page that is not
  // served gets undefined through decline instead of waiting.
  PageReply pageReply(reply, jsc_value_get_context(body));
  if (channel->servesPage()) {
    std::get<ReplyingReceiver>(channel->receiver_)(body, std::move(pageReply));
  } else {
    pageReply.decline();
  }
  return TRUE;
}

void PageChannel::onUriChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  channel->uri_ = uri ? uri : "";
  channel->appPage_ = channel->policy_.isAppPage(channel->uri_);
}

void PageChannel::onViewDestroyed(WebKitWebView*, gpointer self) {
  static_cast<PageChannel*>(self)->detach();
}

}  // namespace lum::mac
