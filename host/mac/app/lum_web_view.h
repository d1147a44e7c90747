#pragma once

#include <webkit2/webkit2.h>

namespace lum::mac {

// The application's web view: the engine's own, with the web inspector
// allowed and no reload entry in its context menu (the page is reloaded
// only from the application menu).
class LumWebView {
 public:
  // A new floating view of `context` with a content manager of its own;
  // only a view made `controlledByAutomation` can serve a WebDriver session.
  static WebKitWebView* create(WebKitWebContext* context, bool controlledByAutomation);
};

}  // namespace lum::mac
