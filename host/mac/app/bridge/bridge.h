#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "bridge/page_channel.h"
#include "bridge/serial_lane.h"

typedef struct lum_host lum_host;

namespace lum::mac {

class NavigationPolicy;

// Carries the page's method calls (window.lumHost.call) to the host core and
// the answers back, each as the reply to the message that asked. Picker calls
// run synchronously on the main thread, the image calls on the heavy lane,
// everything else on the io lane. Main thread, except emit.
class Bridge {
 public:
  // The host handle is borrowed and may be null (every call then answers
  // HOST_UNAVAILABLE); it must outlive every call, see detach.
  Bridge(lum_host* host, const NavigationPolicy& policy);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Installs the page script (once per content manager) and registers the
  // "lum" handler.
  void attach(WebKitWebView* view);
  // Unregisters the handler, forgets the view and stops both lanes: calls
  // not yet started are refused (the page's promise rejects with
  // HOST_UNAVAILABLE), a running one is waited for. After this no call
  // reaches the host, so it may be destroyed. Final.
  void detach();
  // Pushes event `name` with the JSON `payload` to the page: at once when
  // the page got none in the last frame, else a frame later with the other
  // events of that frame. Any thread.
  void emit(std::string_view name, std::string_view payload);

 private:
  void receive(JSCValue* body, PageReply reply);
  void dispatch(CallPlan plan, PageReply reply);

  lum_host* host_;
  PageChannel channel_;
  PageChannel::Sender sender_;
  struct Events;
  const std::shared_ptr<Events> events_;
  // Declared last: joined first when the bridge goes.
  SerialLane ioLane_;
  SerialLane heavyLane_;
};

}  // namespace lum::mac
