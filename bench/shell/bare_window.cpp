// The anchor of the start-up benchmark: a bare WebKitGTK window loading the
// bundled page from the same scheme. Prints "loaded" when the page has
// loaded, then runs until it is terminated.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "bare_view.h"
#include "web_painting.h"

int main(int argc, char** argv) {
  // The web processes paint as the application's do.
  lum::mac::chooseWebPainting();
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_bare_window WEB_ROOT\n");
    return 2;
  }
  WebKitWebView* view = lum::bench::newBareView(argv[1]);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::fprintf(stderr, "loaded\n");
                       std::fflush(stderr);
                     }
                   }),
                   nullptr);
  lum::bench::showInWindow(view);
  webkit_web_view_load_uri(view, "lum://app/");
  g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return 0;
}
