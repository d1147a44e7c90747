#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "bridge/page_channel.h"

namespace lum::mac {

class NavigationPolicy;

// Photos dragged out of the page: the page posts the drag's uri-list as the
// drag starts ("lumDragOut"), and the shell gives it to a drop target that
// asks for text/uri-list, in place of the engine's copy, which runs several
// URIs together. Forgotten when the drag ends. Main thread.
class DragOutBridge {
 public:
  explicit DragOutBridge(const NavigationPolicy& policy);
  DragOutBridge(const DragOutBridge&) = delete;
  DragOutBridge& operator=(const DragOutBridge&) = delete;

  void attach(WebKitWebView* view);
  void detach();

 private:
  static void onDataGet(GtkWidget* view, GdkDragContext* context, GtkSelectionData* selection, guint info,
                        guint time, gpointer self);
  static void onDragEnd(GtkWidget* view, GdkDragContext* context, gpointer self);

  PageChannel channel_;
  WebKitWebView* view_ = nullptr;  // a weak pointer
  gulong dataGetHandler_ = 0;
  gulong dragEndHandler_ = 0;
  std::vector<std::string> uris_;  // the drag under way's files
};

}  // namespace lum::mac
