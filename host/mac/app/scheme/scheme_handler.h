#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "scheme/scheme_router.h"

typedef struct lum_host lum_host;

namespace lum::mac {

// Answers every "lum:" request of a web context: the web application's
// files on "lum://app/", granted local files on "lum://local/". Files are
// streamed from an open descriptor, never read whole on the main thread.
class SchemeHandler {
 public:
  // The host handle is borrowed and may be null (local files are refused).
  SchemeHandler(const std::filesystem::path& webRoot, lum_host* host);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Routes the scheme of `context` here; before any view of it loads. The
  // handler must outlive the context's views.
  void registerOn(WebKitWebContext* context);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);

  SchemeRouter router_;
};

}  // namespace lum::mac
