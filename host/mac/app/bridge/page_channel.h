#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace lum::mac {

class NavigationPolicy;

// One script message handler of a web view, and the road back: scripts
// evaluated in that view. Messages from pages that are not the
// application's own are dropped. Main thread, except Sender.
class PageChannel {
 public:
  using Receiver = std::function<void(JSCValue* body)>;

  // Evaluates scripts in the attached view from any thread; what arrives
  // after detach (or after the channel is gone) is dropped.
  class Sender {
   public:
    void evaluate(std::string script) const;

   private:
    friend class PageChannel;
    std::weak_ptr<WebKitWebView*> view_;
  };

  PageChannel(std::string handlerName, const NavigationPolicy& policy, Receiver receiver);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Registers the handler on the view's content manager. Once.
  void attach(WebKitWebView* view);
  // Unregisters the handler and forgets the view. Idempotent.
  void detach();

  WebKitWebView* view() const { return *view_; }
  Sender sender() const;

 private:
  static void onMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                        gpointer self);
  static void onUriChanged(WebKitWebView* view, GParamSpec* property, gpointer self);

  std::string handlerName_;
  const NavigationPolicy& policy_;
  Receiver receiver_;
  std::shared_ptr<WebKitWebView*> view_;
  WebKitUserContentManager* manager_ = nullptr;
  gulong signalId_ = 0;
  gulong uriSignalId_ = 0;
  // Whether the view shows one of the application's pages; follows its URI.
  bool appPage_ = false;
  std::string uri_;
};

}  // namespace lum::mac
