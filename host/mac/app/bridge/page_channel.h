#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "bridge/page_reply.h"

namespace lum::mac {

class NavigationPolicy;

// One script message handler of a web view, and the road back: the reply to
// each message (for a handler with replies) and scripts evaluated in that
// view. Messages from pages that are not the application's own are dropped
// (a reply is declined). The handler goes when the view does, so no message
// ever reaches a content manager that is gone. Main thread, except Sender.
class PageChannel {
 public:
  using Receiver = std::function<void(JSCValue* body)>;
  using ReplyingReceiver = std::function<void(JSCValue* body, PageReply reply)>;

  // Evaluates scripts in the attached view from any thread; what arrives
  // after detach (or after the channel is gone) is dropped.
  class Sender {
   public:
    void evaluate(std::string script) const;

   private:
    friend class PageChannel;
    std::weak_ptr<WebKitWebView*> view_;
  };

  // A handler whose messages get no reply.
  PageChannel(std::string handlerName, const NavigationPolicy& policy, Receiver receiver);
  // A handler whose postMessage returns a promise that `receiver` settles
  // through the PageReply it is handed.
  PageChannel(std::string handlerName, const NavigationPolicy& policy, ReplyingReceiver receiver);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Registers the handler on the view's content manager. Once.
  void attach(WebKitWebView* view);
  // Unregisters the handler and forgets the view; also when the view is
  // destroyed. Idempotent.
  void detach();

  Sender sender() const;

 private:
  static void onMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                        gpointer self);
  static gboolean onMessageWithReply(WebKitUserContentManager* manager, JSCValue* body,
                                     WebKitScriptMessageReply* reply, gpointer self);
  static void onUriChanged(WebKitWebView* view, GParamSpec* property, gpointer self);
  static void onViewDestroyed(WebKitWebView* view, gpointer self);
  bool servesPage() const;

  std::string handlerName_;
  const NavigationPolicy& policy_;
  std::variant<Receiver, ReplyingReceiver> receiver_;
  std::shared_ptr<WebKitWebView*> view_ = std::make_shared<WebKitWebView*>(nullptr);
  // Held while attached: unregistering needs it alive.
  WebKitUserContentManager* manager_ = nullptr;
  gulong messageSignalId_ = 0;
  gulong uriSignalId_ = 0;
  gulong destroySignalId_ = 0;
  // Whether the view shows one of the application's pages; follows its URI.
  bool appPage_ = false;
  std::string uri_;
};

}  // namespace lum::mac
