/*
 * Serves the page's requests to copy or save an image. Each message is read into a request, its
 * data URL decoded to PNG bytes and those to a pixbuf, and then copyImage or saveImage produces an
 * Outcome that goes back to the page as a script. A copied image outlives the request: GTK holds
 * an OfferedImage and calls provideImage whenever somebody pastes, until releaseImage frees it.
 */
#include "bridge/clipboard_bridge.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "bridge/js_value.h"
#include "lum_host.h"

namespace lum::mac {
namespace {

constexpr char kPngTarget[] = "image/png";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, ObjectUnref>;

// The decoded image, or null when the bytes are not one.
PixbufPtr decodeImage(const std::string& bytes) {
  // The loader owns the pixbuf it decodes, so a reference is taken before the loader goes. The
  // close after a failure is for a failed write, which skips the close in the condition; GdkPixbuf
  // warns about a loader dropped unclosed.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool decoded =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image) g_object_ref(image);
  if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return PixbufPtr(image);
}

// What the clipboard owns while the image is offered.
struct OfferedImage {
  // The struct holds one reference to each: the bytes serve image/png, the pixbuf the other
  // formats.
  GBytes* png;
  GdkPixbuf* image;
};

// GTK may call this many times for one copy, so it only reads the offered data.
void provideImage(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* offered = static_cast<OfferedImage*>(data);
  GdkAtom target = gtk_selection_data_get_target(selection);
  if (target == gdk_atom_intern_static_string(kPngTarget)) {
    gsize size = 0;
    const auto* bytes = static_cast<const guchar*>(g_bytes_get_data(offered->png, &size));
    // The 8 is the width of one unit in bits, marking the data as plain bytes.
    gtk_selection_data_set(selection, target, 8, bytes, static_cast<gint>(size));
  } else {
    // GTK encodes the pixbuf into the format the requester asked for.
    gtk_selection_data_set_pixbuf(selection, offered->image);
  }
}

// Runs once for each OfferedImage: from GTK when the clipboard's content is replaced or cleared,
// or from copyImage when the offer failed, as GTK then ignores both callbacks.
void releaseImage(GtkClipboard*, gpointer data) {
  auto* offered = static_cast<OfferedImage*>(data);
  g_bytes_unref(offered->png);
  g_object_unref(offered->image);
  delete offered;
}

ClipboardRequest readRequest(JSCValue* body) {
  PostedClipboardMessage message;
  message.id = numberMember(body, "id");
  message.action = stringMember(body, "action");
  message.dataUrl = stringMember(body, "dataUrl");
  message.fileName = stringMember(body, "fileName");
  return clipboardRequest(message);
}

// On failure `message` is the reason shown to the page; on success it is the saved path, or empty
// after a copy.
struct Outcome {
  bool ok;
  std::string message;
};

Outcome copyImage(const std::string& png, PixbufPtr image) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPngTarget), 0, 0);
  // TRUE limits the list to formats GdkPixbuf can write. The info numbers are all 0 because
  // provideImage chooses by the target's name.
  gtk_target_list_add_image_targets(list, 0, TRUE);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  // From here `offered` owns the image, and releaseImage is what frees it.
  auto* offered = new OfferedImage{g_bytes_new(png.data(), png.size()), image.release()};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool ok = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                              provideImage, releaseImage, offered);
  // Lets a clipboard manager keep the image after the application quits.
  if (ok) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  else releaseImage(clipboard, offered);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return {ok, ok ? "" : "剪贴板写入失败"};
}

Outcome saveImage(const std::string& png, const std::string& fileName) {
  char* chosen = nullptr;
  const int shown = lum_save_dialog("保存选片卡片", fileName.c_str(), "png", &chosen);
  // Copying the path first lets the dialog's buffer be freed before the several returns below.
  const std::string path = chosen ? chosen : "";
  lum_host_free(chosen);
  if (shown == 0) return {false, path};
  if (shown < 0 || path.empty()) return {false, "已取消"};
  GError* error = nullptr;
  // The consistent mode writes a temporary file and renames it, so a failed write leaves an
  // existing file as it was.
  if (!g_file_set_contents_full(path.c_str(), png.data(), static_cast<gssize>(png.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    Outcome failed{false, std::string("写入失败：") + error->message};
    g_error_free(error);
    return failed;
  }
  return {true, path};
}

}  // namespace

ClipboardBridge::ClipboardBridge(const NavigationPolicy& policy)
    : channel_(kClipboardMessageName, policy, [this](JSCValue* body) { receive(body); }) {}

void ClipboardBridge::attach(WebKitWebView* view) { channel_.attach(view); }

void ClipboardBridge::detach() { channel_.detach(); }

void ClipboardBridge::receive(JSCValue* body) {
  // Anything but an object has no id to answer, so it is ignored silently.
  if (!jsc_value_is_object(body)) return;
  const ClipboardRequest request = readRequest(body);
  const std::optional<std::string> png = pngData(request.dataUrl);
  // Decoding comes before the choice of action, so a save also needs a readable image, although
  // the file gets the original bytes.
  PixbufPtr image = png ? decodeImage(*png) : nullptr;
  if (!image) {
    reply(request.id, false, "图片数据解析失败");
    return;
  }
  const Outcome outcome =
      request.save ? saveImage(*png, request.fileName) : copyImage(*png, std::move(image));
  reply(request.id, outcome.ok, outcome.message);
}

void ClipboardBridge::reply(long long id, bool ok, std::string_view message) {
  channel_.sender().evaluate(clipboardResultScript(id, ok, message));
}

}  // namespace lum::mac
