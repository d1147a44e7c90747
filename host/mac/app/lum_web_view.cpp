/*
 * Creates the web view and keeps reload entries out of its context menu. The handler connected at
 * creation runs when a menu is about to be shown, and isReloadMenuEntry judges each item by its
 * stock action and label.
 */
#include "lum_web_view.h"

#include <string>
#include <vector>

#include "menus.h"

namespace lum::mac {
namespace {

std::string itemTitle(WebKitContextMenuItem* item) {
  // The label is reachable only through the deprecated GtkAction of the item.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

gboolean filterContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                           WebKitHitTestResult*, gpointer) {
  // Removal waits until the walk is over, because taking an item out changes the list being walked
  // and could leave `entry` on a freed node.
  std::vector<WebKitContextMenuItem*> reloads;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    const bool reloadAction =
        webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
    if (isReloadMenuEntry(reloadAction, itemTitle(item))) reloads.push_back(item);
  }
  for (WebKitContextMenuItem* item : reloads) webkit_context_menu_remove(menu, item);
  // FALSE lets WebKit show what is left of the menu; TRUE would suppress it altogether.
  return FALSE;
}

}  // namespace

WebKitWebView* LumWebView::create(WebKitWebContext* context, bool controlledByAutomation) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // These three properties can be set only during construction, so they cannot move to setters
  // afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
      "is-controlled-by-automation", controlledByAutomation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager, so the creator's reference is dropped here.
  g_object_unref(manager);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "context-menu", G_CALLBACK(filterContextMenu), nullptr);
  return view;
}

}  // namespace lum::mac
