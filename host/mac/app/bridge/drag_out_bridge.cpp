#include "bridge/drag_out_bridge.h"

#include "bridge/drag_out_protocol.h"
#include "bridge/js_value.h"

namespace lum::mac {

DragOutBridge::DragOutBridge(const NavigationPolicy& policy)
    : channel_(kDragOutMessageName, policy, [this](JSCValue* body) {
        const std::optional<std::string> uriList = stringValue(body);
        uris_ = uriList ? draggedFileUris(*uriList) : std::vector<std::string>{};
      }) {}

void DragOutBridge::attach(WebKitWebView* view) {
  channel_.attach(view);
  view_ = view;
  // Null once the view is gone: detach then has nothing to disconnect.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  // After the engine's own handler, so that this list is the one that goes.
  dataGetHandler_ = g_signal_connect_after(view, "drag-data-get", G_CALLBACK(onDataGet), this);
  dragEndHandler_ = g_signal_connect(view, "drag-end", G_CALLBACK(onDragEnd), this);
}

void DragOutBridge::detach() {
  // By id: the channel, at this object's address, has handlers of its own.
  if (view_) {
    g_signal_handler_disconnect(view_, dataGetHandler_);
    g_signal_handler_disconnect(view_, dragEndHandler_);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  view_ = nullptr;
  uris_.clear();
  channel_.detach();
}

void DragOutBridge::onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                              gpointer self) {
  const auto& uris = static_cast<DragOutBridge*>(self)->uris_;
  if (uris.empty() || gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  std::vector<gchar*> list;
  list.reserve(uris.size() + 1);
  for (const std::string& uri : uris) list.push_back(const_cast<gchar*>(uri.c_str()));
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

void DragOutBridge::onDragEnd(GtkWidget*, GdkDragContext*, gpointer self) {
  static_cast<DragOutBridge*>(self)->uris_.clear();
}

}  // namespace lum::mac
