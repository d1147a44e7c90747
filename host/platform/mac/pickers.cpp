/*
 * Answers the page's open and save panel requests: options are read from the JSON parameters, a
 * dialog runs, and the picked paths go back as JSON. Each returned pick also adds a folder to the
 * session roots. The panels know just the FileDialogs interface, so other dialogs can take the
 * desktop's place. The C function at the end shows the desktop's save dialog directly, adds no
 * root and reports through its return code.
 */
#include "pickers.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "c_text.h"
#include "command_dispatcher.h"
#include "json.h"
#include "lum_host.h"
#include "pickers/file_dialogs.h"
#include "session_roots.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

bool IsDirectory(const std::string& path) {
  // The error_code overload reports a missing or unreadable path as false instead of throwing; the
  // caller then treats it as a file.
  std::error_code error;
  return fs::is_directory(path, error);
}

Json OpenPanel(const Json& params, SessionRoots& roots, FileDialogs& dialogs) {
  OpenDialogOptions options;
  // A value of another type leaves the option off, so the default is to pick a single file.
  options.directories = params["mode"].isString() && params["mode"].stringValue() == "directory";
  options.multiple = params["multiple"].isBool() && params["multiple"].asBool();
  options.folder = params["defaultPath"].asString();
  options.extensions = ContentExtensions(params["filters"]);

  Json answer = Json::array();
  const auto chosen = dialogs.Open(options);
  // Cancelling gives an empty array here, whereas the save panel answers null.
  if (!chosen) return answer;
  for (const std::string& path : *chosen) {
    if (path.empty()) continue;
    answer.push(path);
    // What is on disk decides, not the requested mode: a folder becomes a root itself, a file adds
    // its parent.
    RememberRoot(roots, path, IsDirectory(path));
  }
  return answer;
}

Json SavePanel(const Json& params, SessionRoots& roots, FileDialogs& dialogs) {
  SaveDialogOptions options;
  options.extensions = ContentExtensions(params["filters"]);
  const std::string defaultName = params["defaultName"].asString();
  const auto slash = defaultName.rfind('/');
  // "/home/a/b.jpg" splits into folder "/home/a" and name "b.jpg". Without a slash, or with
  // nothing after the last one, the whole text is the proposed name. For "/b.jpg" the folder comes
  // out empty, which means the dialog's default.
  if (slash != std::string::npos && slash + 1 < defaultName.size()) {
    options.folder = defaultName.substr(0, slash);
    options.name = defaultName.substr(slash + 1);
  } else {
    options.name = defaultName;
  }

  const auto chosen = dialogs.Save(options);
  if (!chosen || chosen->empty()) return nullptr;
  // The file may not exist yet, so it is passed as a file without asking the disk.
  RememberRoot(roots, *chosen, false);
  return *chosen;
}

}  // namespace

void RegisterPickers(CommandDispatcher& dispatcher, SessionRoots& roots) {
  RegisterPickers(dispatcher, roots, DesktopFileDialogs());
}

void RegisterPickers(CommandDispatcher& dispatcher, SessionRoots& roots, FileDialogs& dialogs) {
  // The handlers keep references, so `roots` as well as `dialogs` must outlive them.
  dispatcher.Register("open_panel", [&roots, &dialogs](const Json& params) {
    return OpenPanel(params, roots, dialogs);
  });
  dispatcher.Register("save_panel", [&roots, &dialogs](const Json& params) {
    return SavePanel(params, roots, dialogs);
  });
}

std::vector<std::string> ContentExtensions(const Json& filters) {
  std::vector<std::string> extensions;
  for (const Json& filter : filters.items()) {
    for (const Json& extension : filter["extensions"].items()) {
      const std::string& text = extension.stringValue();
      // The first occurrence fixes the position: filters with jpg, png and then png, heic give
      // jpg, png, heic.
      if (text.empty() || std::find(extensions.begin(), extensions.end(), text) != extensions.end()) {
        continue;
      }
      extensions.push_back(text);
    }
  }
  return extensions;
}

void RememberRoot(SessionRoots& roots, std::string_view path, bool isDirectory) {
  if (isDirectory) {
    roots.Add(path);
    return;
  }
  const fs::path parent = fs::path(path).parent_path();
  // A bare name such as "b.jpg" has no parent and adds no root.
  if (!parent.empty()) roots.Add(parent.string());
}

}  // namespace lum::mac

// Returns 1 with the path in `chosen`, -1 with null when cancelled, and 0 on failure, with the
// error text there if it could be copied. The caller must therefore check the code before using
// the text as a path, and owns it in both cases.
extern "C" int lum_save_dialog(const char* title, const char* name, const char* extension, char** chosen) {
  if (!chosen) return 0;
  *chosen = nullptr;
  lum::mac::SaveDialogOptions options;
  try {
    options.title = title ? title : "";
    options.name = name ? name : "";
    if (extension && *extension) options.extensions = {extension};
    const std::optional<std::string> path = lum::mac::DesktopFileDialogs().Save(options);
    if (!path) return -1;
    *chosen = lum::duplicateForC(*path);
    return *chosen ? 1 : 0;
  } catch (const std::exception& error) {
    *chosen = lum::duplicateForC(error.what());
    return 0;
  }
}
