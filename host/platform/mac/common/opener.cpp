/*
 * Starts `xdg-open` detached on a path; "-a.txt" goes as "./-a.txt", "/tmp/-a" unchanged.
 */
#include "common/opener.h"

#include "common/spawn.h"

namespace lum::mac {

bool OpenInFileManager(const std::string& path, std::string* error) {
  const std::string argument = path.starts_with('-') ? "./" + path : path;
  return StartDetached("xdg-open", {argument}, error);
}

}  // namespace lum::mac
