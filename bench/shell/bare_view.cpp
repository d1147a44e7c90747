/*
 * Builds a WebKitGTK view on a context of its own, whose scheme handler maps each request to a
 * file path, reads the file and answers with its bytes and a type chosen by extension. A failed
 * read ends the request with the GLib error instead. The view comes back without a parent, and a
 * second function puts it in a window.
 */
#include "bare_view.h"

#include <string>

namespace lum::bench {
namespace {

// The file a request names: "lum://local/<percent-encoded path>" that path,
// as the application serves it (without its access check), anything else
// the file of that path under `root`.
std::string requestedFile(WebKitURISchemeRequest* request, const std::filesystem::path& root) {
  std::string relative = webkit_uri_scheme_request_get_path(request);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (uri.starts_with("lum://local/")) {
    // The path still carries its escapes: "/%2Ftmp%2Fphoto%201%2Ejpg" loses its first slash, then
    // decodes to "/tmp/photo 1.jpg". A malformed escape yields null, so the name stays empty and
    // the read fails.
    char* path = g_uri_unescape_string(relative.c_str() + 1, nullptr);
    std::string file = path ? path : "";
    g_free(path);
    return file;
  }
  if (relative.empty() || relative == "/") relative = "/selection.html";
  // Without its leading slash the path is relative; joining an absolute one would replace `root`.
  return root / relative.substr(1);
}

void serveFile(WebKitURISchemeRequest* request, gpointer root) {
  const std::string file = requestedFile(request, *static_cast<std::filesystem::path*>(root));
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream uses the buffer without copying and releases it through g_free, so it must not be
  // freed here.
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  const std::string type = file.ends_with(".html") ? "text/html"
                           : file.ends_with(".js") ? "text/javascript"
                           : file.ends_with(".css") ? "text/css"
                           : file.ends_with(".jpg") ? "image/jpeg"
                                                    : "application/octet-stream";
  // The application's scheme answers "no-store" too: neither side may
  // show a file from an earlier load's memory cache.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes over the headers, so they need no release below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

WebKitWebView* newBareView(const std::filesystem::path& root) {
  WebKitWebContext* context = webkit_web_context_new();
  // The handler reads the path on later requests, when the caller's `root` may be gone, hence the
  // heap copy.
  webkit_web_context_register_uri_scheme(context, "lum", serveFile, new std::filesystem::path(root),
                                         nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Both properties can be set only at construction.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  g_object_unref(context);
  return view;
}

GtkWidget* showInWindow(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
  // The container takes over the new view's floating reference, so the window now owns it.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  return window;
}

}  // namespace lum::bench
