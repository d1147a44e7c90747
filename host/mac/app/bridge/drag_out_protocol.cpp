/*
 * Splits a uri-list into lines and keeps, in their order, those that GLib turns into an absolute
 * path on this machine.
 */
#include "bridge/drag_out_protocol.h"

#include <glib.h>

namespace lum::mac {
namespace {

// A file on this machine: no host, or "localhost".
bool isLocalFileUri(const std::string& uri) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool local = path && path[0] == '/' && (!host || g_str_equal(host, "localhost"));
  g_free(host);
  g_free(path);
  return local;
}

}  // namespace

std::vector<std::string> draggedFileUris(std::string_view uriList) {
  std::vector<std::string> uris;
  while (!uriList.empty() && uris.size() < kMaxDraggedFiles) {
    const std::size_t end = uriList.find('\n');
    std::string_view line = uriList.substr(0, end);
    // Without a newline, find gives npos and the rest is the last line; otherwise end + 1 drops
    // the newline too, so each pass shortens the list.
    uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string uri(line);
    if (isLocalFileUri(uri)) uris.push_back(std::move(uri));
  }
  return uris;
}

}  // namespace lum::mac
