/*
 * Implements the file dialogs with GTK 3 choosers. Each call makes sure of a display, builds a
 * chooser over the active window, configures it, runs it modally and copies the result out before
 * the chooser is destroyed. The helpers settle who frees what between GTK's C objects and C++, so
 * the two dialog methods hold little more than the options in which they differ.
 */
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>

#include "pickers/file_dialogs.h"

namespace lum::mac {
namespace {

// GTK is initialised by the application; a tool without one (lum-host)
// gets it here when a display is available.
void RequireDisplay() {
  // The existing display is asked for first, so GTK is initialised here only when there is none.
  // gtk_init_check reports failure, where gtk_init would end the process.
  if (gdk_display_get_default() || gtk_init_check(nullptr, nullptr)) return;
  throw std::runtime_error("无法打开文件对话框：没有可用的图形显示");
}

GtkWindow* ActiveWindow() {
  // Without a GTK application or an active window the result is null, and the dialog opens without
  // a parent.
  GApplication* application = g_application_get_default();
  if (!application || !GTK_IS_APPLICATION(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

struct WidgetDestroyer {
  // GTK itself holds a reference to a top-level window, so it takes gtk_widget_destroy, not an
  // unref, to close the dialog and let it go.
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
using DialogPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

DialogPtr NewChooser(const char* title, GtkFileChooserAction action, const char* acceptLabel) {
  // The buttons are a variable list of label and response pairs, which the final nullptr must end.
  // An underscore marks the next character as the keyboard shortcut.
  return DialogPtr(gtk_file_chooser_dialog_new(title, ActiveWindow(), action, "_取消",
                                               GTK_RESPONSE_CANCEL, acceptLabel,
                                               GTK_RESPONSE_ACCEPT, nullptr));
}

void Configure(GtkFileChooser* chooser, const std::string& folder,
               const std::vector<std::string>& extensions) {
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (extensions.empty()) return;
  // One filter takes every pattern, so "jpg" and "png" show files matching either "*.jpg" or
  // "*.png". The chooser takes over the new filter's floating reference, so it is not released
  // here.
  GtkFileFilter* filter = gtk_file_filter_new();
  for (const std::string& extension : extensions) {
    gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  }
  gtk_file_chooser_set_filter(chooser, filter);
}

bool RunModal(GtkWidget* dialog) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // This runs a nested main loop, so other events of the application are handled while the dialog
  // is open. Closing the window or pressing Escape counts as cancelling, like the cancel button.
  return gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
}

// Takes ownership of a string allocated by GLib and frees it; null gives an empty path.
std::string TakeFilename(char* name) {
  std::string path = name ? name : "";
  g_free(name);
  return path;
}

class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<std::vector<std::string>> Open(const OpenDialogOptions& options) override {
    RequireDisplay();
    const DialogPtr dialog =
        options.directories
            ? NewChooser("选择文件夹", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_选择")
            : NewChooser("选择文件", GTK_FILE_CHOOSER_ACTION_OPEN, "_打开");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_create_folders(chooser, options.directories);
    Configure(chooser, options.folder, options.extensions);
    if (!RunModal(dialog.get())) return std::nullopt;
    std::vector<std::string> paths;
    // The caller owns both the list and its strings: TakeFilename frees each string, and
    // g_slist_free then frees just the list cells.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
      paths.push_back(TakeFilename(static_cast<char*>(item->data)));
    }
    g_slist_free(names);
    return paths;
  }

  std::optional<std::string> Save(const SaveDialogOptions& options) override {
    RequireDisplay();
    const DialogPtr dialog = NewChooser(options.title.empty() ? "保存" : options.title.c_str(),
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_保存");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    Configure(chooser, options.folder, options.extensions);
    if (!options.name.empty()) gtk_file_chooser_set_current_name(chooser, options.name.c_str());
    if (!RunModal(dialog.get())) return std::nullopt;
    // A choice without a local path yields null and so an empty string, which the save panel
    // treats like a cancel.
    return TakeFilename(gtk_file_chooser_get_filename(chooser));
  }
};

}  // namespace

FileDialogs& DesktopFileDialogs() {
  // Built on first use and kept until the process exits, so handlers may hold the reference.
  static GtkFileDialogs dialogs;
  return dialogs;
}

}  // namespace lum::mac
