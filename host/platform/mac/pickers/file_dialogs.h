#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lum::mac {

struct OpenDialogOptions {
  bool directories = false;  // pick folders instead of files
  bool multiple = false;
  std::string folder;                   // where the dialog opens; empty: its default
  std::vector<std::string> extensions;  // empty: every file type
};

struct SaveDialogOptions {
  std::string title;
  std::string folder;  // empty: the dialog's default
  std::string name;    // proposed file name
  std::vector<std::string> extensions;
};

// The desktop's modal file dialogs. Main thread only.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen paths in the dialog's order, or nullopt when cancelled.
  // Throws std::runtime_error when no dialog can be shown.
  virtual std::optional<std::vector<std::string>> Open(const OpenDialogOptions& options) = 0;
  // The chosen path, or nullopt when cancelled. Throws as Open.
  virtual std::optional<std::string> Save(const SaveDialogOptions& options) = 0;
};

// The GTK file choosers, over the application's active window. Without a
// display both methods throw.
FileDialogs& DesktopFileDialogs();

}  // namespace lum::mac
