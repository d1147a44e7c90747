/*
 * Drives the shell's GTK file dialogs from inside the page's own requests. Each test creates a
 * DialogAnswer first and then calls run(), which blocks on the page script; meanwhile the answer's
 * timer fires on the main loop, finds the open dialog and responds to it. The script's promise
 * then settles and the test compares its JSON. The tests cover the panels called through lumHost
 * and the clipboard's save action, with a chosen path and with a cancel.
 */
#include <string>

#include "engine_harness.h"

namespace lum::mac::test {
namespace {

namespace fs = std::filesystem;

// Answers the next file dialog the way a user would: picks `path` (or
// cancels when it is empty) once the dialog shows it as chosen.
class DialogAnswer {
 public:
  // The timer keeps a bare pointer to this object, which is why it cannot be copied and why the
  // destructor must remove a timer that is still pending.
  explicit DialogAnswer(std::string path) : path_(std::move(path)) {
    source_ = g_timeout_add(50, tick, this);
  }
  ~DialogAnswer() {
    if (source_) g_source_remove(source_);
  }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;

 private:
  static gboolean tick(gpointer self) {
    auto* answer = static_cast<DialogAnswer*>(self);
    GtkWidget* dialog = openDialog();
    if (!dialog) return G_SOURCE_CONTINUE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (answer->path_.empty()) return answer->respond(dialog, GTK_RESPONSE_CANCEL);
    if (!answer->chosen_) {
      const fs::path path(answer->path_);
      // A file to be saved need not exist yet, so folder and name are set apart; an open dialog
      // selects an existing file.
      if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else {
        gtk_file_chooser_select_filename(chooser, answer->path_.c_str());
      }
      // Set once, so that later ticks just check the result instead of starting the selection anew
      // every 50 ms.
      answer->chosen_ = true;
    }
    // Selecting is asynchronous in GTK: wait until the dialog reports it.
    char* chosen = gtk_file_chooser_get_filename(chooser);
    const bool ready = chosen && answer->path_ == chosen;
    g_free(chosen);
    return ready ? answer->respond(dialog, GTK_RESPONSE_ACCEPT) : G_SOURCE_CONTINUE;
  }

  // Finds the first file dialog that is already mapped; one still being built is left for a later
  // tick. The list is freed, but the widgets in it belong to GTK.
  static GtkWidget* openDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* item = windows; item && !dialog; item = item->next) {
      auto* widget = static_cast<GtkWidget*>(item->data);
      if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) dialog = widget;
    }
    g_list_free(windows);
    return dialog;
  }

  gboolean respond(GtkWidget* dialog, int response) {
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    // G_SOURCE_REMOVE makes GLib drop the timer, so its id is cleared to keep the destructor from
    // removing it a second time.
    source_ = 0;
    return G_SOURCE_REMOVE;
  }

  std::string path_;
  guint source_ = 0;
  bool chosen_ = false;
};

using DialogEngineTest = EngineTest;

// The fetch comes after the panel's answer, and its 200 shows that choosing the file made it
// readable for the page without a root added by the test.
TEST_F(DialogEngineTest, OpenPanelGrantsTheChosenFilesFolder) {
  const fs::path photo = files_.writeFile("shoot/a.jpg", "jpeg");
  const DialogAnswer answer(photo.string());
  EXPECT_EQ(run(R"JS(
    const paths = await lumHost.call('open_panel', {filters: [{extensions: ['jpg']}]});
    const response = await fetch('lum://local/' + encodeURIComponent(paths[0]));
    return [paths, response.status];)JS"),
            "[[\"" + photo.string() + "\"],200]");
}

TEST_F(DialogEngineTest, CancelledSavePanelAnswersNull) {
  const DialogAnswer answer("");
  EXPECT_EQ(run("return await lumHost.call('save_panel', {defaultName: 'x.txt'});"), "null");
}

// The result callback is installed before the message is posted, so the reply cannot come too
// early. The id 9 comes back in the reply to match it to its request.
TEST_F(DialogEngineTest, ClipboardSaveWritesThePngWhereTheUserChose) {
  const fs::path target = files_.makeDir("cards") / "卡片.png";
  const DialogAnswer answer(target.string());
  const std::string reply = run(R"JS(
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const answer = new Promise((resolve) => {
      window.__lumClipboardResult = (id, ok, message) => resolve([id, ok, message]);
    });
    window.webkit.messageHandlers.lumClipboard.postMessage(
        {id: 9, action: 'save', dataUrl: canvas.toDataURL('image/png')});
    return await answer;)JS");
  EXPECT_EQ(reply, "[9,true,\"" + target.string() + "\"]");
  // A PNG begins with the byte 0x89 followed by the letters "PNG", hence the offset of 1.
  EXPECT_EQ(lum::test::readFile(target).substr(1, 3), "PNG");
}

TEST_F(DialogEngineTest, ClipboardSaveCancelled) {
  const DialogAnswer answer("");
  EXPECT_EQ(run(R"JS(
    const canvas = document.createElement('canvas');
    const answer = new Promise((resolve) => {
      window.__lumClipboardResult = (id, ok, message) => resolve([id, ok, message]);
    });
    window.webkit.messageHandlers.lumClipboard.postMessage(
        {id: 3, action: 'save', dataUrl: canvas.toDataURL('image/png')});
    return await answer;)JS"),
            R"([3,false,"已取消"])");
}

}  // namespace
}  // namespace lum::mac::test
