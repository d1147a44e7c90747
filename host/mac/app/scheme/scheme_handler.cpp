/*
 * Bridges WebKit's custom-scheme API to the router. WebKit calls onRequest with a request, the
 * router turns its URI into a SchemeResponse, and finish converts that into a WebKit response with
 * a status, headers and a body stream. registerOn passes the handler to WebKit as a raw pointer
 * without a destroy callback, so nothing here extends its lifetime.
 */
#include "scheme/scheme_handler.h"

#include <gio/gunixinputstream.h>

#include "shell_log.h"

namespace lum::mac {
namespace {

// Leaves `response.file` empty when it was open: release() gives up the descriptor and TRUE makes
// the stream close it, so it has one owner throughout. A text body is copied by g_bytes_new, so
// the stream stays readable after onRequest's local response is gone.
GInputStream* bodyStream(SchemeResponse& response) {
  if (response.file.valid()) return g_unix_input_stream_new(response.file.release(), TRUE);
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse& response) {
  GInputStream* stream = bodyStream(response);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.contentLength));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // This call takes over the `headers` reference, so only `answer` and `stream` are released
  // below.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

}  // namespace

SchemeHandler::SchemeHandler(const std::filesystem::path& webRoot, lum_host* host)
    : router_(webRoot, host) {}

void SchemeHandler::registerOn(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, onRequest, this, nullptr);
  // A fetch of lum://local/ from lum://app/ is cross-origin; the engine
  // allows it only for a CORS-enabled scheme whose answer carries the
  // Access-Control-Allow-Origin header.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
}

void SchemeHandler::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeResponse response = static_cast<SchemeHandler*>(self)->router_.respond(uri ? uri : "");
  if (!response.log.empty()) logMessage(response.log);
  finish(request, response);
}

}  // namespace lum::mac
