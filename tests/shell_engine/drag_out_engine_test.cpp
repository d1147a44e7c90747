#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "xtest_pointer.h"

namespace lum::mac::test {
namespace {

// Two photos as the grid hands them over: one in a folder named in Chinese
// with a space ("/srv/photos/婚礼 选片/IMG_0001.jpg"), percent-encoded.
const std::vector<std::string> kUris = {
    "file:///srv/photos/%E5%A9%9A%E7%A4%BC%20%E9%80%89%E7%89%87/IMG_0001.jpg",
    "file:///srv/photos/studio/IMG_0002.jpg",
};

// Steps of a few pixels, as a hand moves: the engine's drag threshold lies
// within the first few.
constexpr int kStep = 6;
constexpr int kMaxStepsToStart = 12;
constexpr int kStepsToTarget = 6;

// The main window at the screen's corner and the drop target beside it:
// Xvfb has no window manager, so windows sit exactly where they are put.
constexpr GdkRectangle kMainArea{0, 0, 800, 600};
constexpr GdkRectangle kTargetArea{840, 100, 300, 300};

// What the web view and the drop target report along the drag.
struct DragTrace {
  int pointerMotions = 0;
  GdkDragContext* source = nullptr;
  bool overTarget = false;
  bool received = false;
  std::vector<std::string> uris;
  std::string raw;
};

class DragOutEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GtkWindow* main = window_->window();
    gtk_window_resize(main, kMainArea.width, kMainArea.height);
    gtk_window_move(main, kMainArea.x, kMainArea.y);
    target_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(target_), kTargetArea.width, kTargetArea.height);
    gtk_window_move(GTK_WINDOW(target_), kTargetArea.x, kTargetArea.y);
    GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(target_, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    gtk_widget_show(target_);
    traceSignals();
    ASSERT_TRUE(spinUntil([this, main] {
      return placed(GTK_WIDGET(main), kMainArea) && placed(target_, kTargetArea);
    })) << "the windows did not reach their places";
  }

  void TearDown() override {
    if (trace_.source) g_object_unref(trace_.source);
    gtk_widget_destroy(target_);
    EngineTest::TearDown();
  }

  static bool placed(GtkWidget* window, const GdkRectangle& area) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface || !gdk_window_is_viewable(surface)) return false;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(surface, &x, &y);
    return x == area.x && y == area.y && gdk_window_get_width(surface) == area.width &&
           gdk_window_get_height(surface) == area.height;
  }

  void traceSignals() {
    GtkWidget* view = GTK_WIDGET(window_->webView());
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, DragTrace* trace) {
                       ++trace->pointerMotions;
                       return FALSE;
                     }),
                     &trace_);
    g_signal_connect(view, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, DragTrace* trace) {
                       trace->source = GDK_DRAG_CONTEXT(g_object_ref(context));
                     }),
                     &trace_);
    g_signal_connect(target_, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, int, int, guint, DragTrace* trace) {
                       trace->overTarget = true;
                       return FALSE;
                     }),
                     &trace_);
    g_signal_connect(target_, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* data, guint,
                                    guint, DragTrace* trace) {
                       trace->received = true;
                       const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
                       trace->raw.assign(bytes ? bytes : "", std::max(gtk_selection_data_get_length(data), 0));
                       gchar** uris = gtk_selection_data_get_uris(data);
                       for (gchar** uri = uris; uri && *uri; ++uri) trace->uris.emplace_back(*uri);
                       g_strfreev(uris);
                     }),
                     &trace_);
  }

  // Adds a draggable tile whose drag hands over `uris` as the grid's tiles
  // do; answers the screen point at its middle.
  GdkPoint addDraggableTile(const std::vector<std::string>& uris) {
    std::string list;
    for (const auto& uri : uris) list += "'" + uri + "',";
    const std::string body = "const uris = [" + list + "];" + R"JS(
      const tile = document.createElement('div');
      tile.draggable = true;
      tile.textContent = 'IMG_0001';
      tile.style.cssText = 'position:fixed;left:40px;top:40px;width:160px;height:120px;background:#678';
      tile.addEventListener('dragstart', (event) => {
        const list = uris.map((uri) => `${uri}\r\n`).join('');
        event.dataTransfer.setData('text/uri-list', list);
        window.webkit.messageHandlers.lumDragOut.postMessage(list);
        event.dataTransfer.setData('text/plain', 'IMG_0001.jpg');
        event.dataTransfer.effectAllowed = 'copy';
      });
      document.body.append(tile);
      const box = tile.getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];)JS";
    const std::string middle = run(body);
    int x = 0;
    int y = 0;
    EXPECT_EQ(sscanf(middle.c_str(), "[%d,%d]", &x, &y), 2) << middle;
    GtkWidget* view = GTK_WIDGET(window_->webView());
    int viewX = 0;
    int viewY = 0;
    gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), x, y, &viewX, &viewY);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(view)), &originX, &originY);
    return {originX + viewX, originY + viewY};
  }

  // Drags a tile whose drag hands over `uris` from the page onto the target
  // with the X server's pointer, and drops it there.
  void dragTileOntoTarget(const std::vector<std::string>& uris) {
    const GdkPoint tile = addDraggableTile(uris);
    XTestPointer pointer;
    ASSERT_TRUE(moveWithinView(pointer, tile.x, tile.y)) << "the web view did not see the pointer";
    pointer.press();
    for (int step = 0; step < kMaxStepsToStart && !trace_.source; ++step) {
      if (!moveWithinView(pointer, pointer.x() + kStep, pointer.y())) break;
    }
    ASSERT_TRUE(spinUntil([this] { return trace_.source != nullptr; })) << "the page's drag did not begin";

    const int targetX = kTargetArea.x + kTargetArea.width / 2;
    const int targetY = kTargetArea.y + kTargetArea.height / 2;
    const int startX = pointer.x();
    const int startY = pointer.y();
    for (int step = 1; step <= kStepsToTarget; ++step) {
      pointer.moveTo(startX + (targetX - startX) * step / kStepsToTarget,
                     startY + (targetY - startY) * step / kStepsToTarget);
      spinPending();
    }
    ASSERT_TRUE(spinUntil([this] { return trace_.overTarget; })) << "the drag never reached the target";
    // A release before the target has answered would drop with no action.
    ASSERT_TRUE(spinUntil([this] { return gdk_drag_context_get_selected_action(trace_.source) != 0; }));
    pointer.release();
    ASSERT_TRUE(spinUntil([this] { return trace_.received; })) << "the target received no data";
  }

  // Moves the pointer and waits until the web view has seen it move, or the
  // drag has taken the pointer over; false when neither came.
  bool moveWithinView(XTestPointer& pointer, int x, int y) {
    const int seen = trace_.pointerMotions;
    pointer.moveTo(x, y);
    return spinUntil([&] { return trace_.pointerMotions > seen || trace_.source; });
  }

  GtkWidget* target_ = nullptr;
  DragTrace trace_;
};

TEST_F(DragOutEngineTest, AGtkDropTargetReceivesTheFileUriOfOnePhoto) {
  const std::vector<std::string> uris = {kUris[0]};
  dragTileOntoTarget(uris);
  EXPECT_EQ(trace_.uris, uris) << "raw data: " << trace_.raw;
}

// The engine alone would hand on the page's list run together as one URI
// (its URL parser drops the CRLFs); the shell hands on the list the page
// posted.
TEST_F(DragOutEngineTest, AGtkDropTargetReceivesEveryFileUriOfTheList) {
  dragTileOntoTarget(kUris);
  EXPECT_EQ(trace_.uris, kUris) << "raw data: " << trace_.raw;
}

}  // namespace
}  // namespace lum::mac::test
