#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "bridge/clipboard_protocol.h"
#include "bridge/page_channel.h"

namespace lum::mac {

class NavigationPolicy;

// The page's road to the clipboard: "lumClipboard" messages carry a PNG
// data URL to copy (offered as image/png exactly as it arrived, and as the
// usual image targets) or to save through a save dialog; the answer goes to
// window.__lumClipboardResult. Main thread.
class ClipboardBridge {
 public:
  explicit ClipboardBridge(const NavigationPolicy& policy);
  ClipboardBridge(const ClipboardBridge&) = delete;
  ClipboardBridge& operator=(const ClipboardBridge&) = delete;

  void attach(WebKitWebView* view);
  void detach();

 private:
  void receive(JSCValue* body);
  void reply(long long id, bool ok, std::string_view message);

  PageChannel channel_;
};

}  // namespace lum::mac
