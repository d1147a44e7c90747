#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace lum::mac::test {
namespace {

// Ctrl+Z, as the Edit menu's undo holds it, and a page whose keys undo
// marks: the page hears the key first, and the shortcut runs only when the
// page leaves the key alone, never both.
class KeyRoutingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_accel_group_connect(accels, GDK_KEY_z, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                            g_cclosure_new(G_CALLBACK(countShortcut), &shortcuts_, nullptr));
    gtk_window_add_accel_group(window_->window(), accels);
    g_object_unref(accels);
    gtk_widget_grab_focus(GTK_WIDGET(window_->webView()));
  }

  static gboolean countShortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
  }

  // A Ctrl+Z from the keyboard, as the display server delivers it.
  void pressCtrlZ() {
    GdkDisplay* display = gdk_display_get_default();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_->window()))));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK;
    event->key.keyval = GDK_KEY_z;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_z, &keys, &count)) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      g_free(keys);
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  int shortcuts_ = 0;
};

TEST_F(KeyRoutingTest, ThePageHearsAShortcutsKeyFirstAndTheShortcutRunsOnlyWhenThePageLeavesIt) {
  for (const bool pageTakesIt : {true, false}) {
    shortcuts_ = 0;
    run(std::string("window.__keys = [];\ndocument.onkeydown = (event) => {\n"
                    "  if (event.key === 'z' && event.ctrlKey) window.__keys.push(event.key);\n") +
        (pageTakesIt ? "  event.preventDefault();\n" : "") + "};\nreturn 0;");
    pressCtrlZ();
    ASSERT_TRUE(spinUntil([this] { return run("return window.__keys.length") == "1"; })) << pageTakesIt;
    if (!pageTakesIt) {
      EXPECT_TRUE(spinUntil([this] { return shortcuts_ > 0; }));
    }
    spinPending();
    EXPECT_EQ(run("return window.__keys.length"), "1") << pageTakesIt;
    EXPECT_EQ(shortcuts_, pageTakesIt ? 0 : 1) << pageTakesIt;
  }
}

}  // namespace
}  // namespace lum::mac::test
