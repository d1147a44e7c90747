#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace lum::bench {

// The anchor of the shell benchmarks: a plain WebKitGTK view whose "lum"
// scheme answers every request with the file of that path under `root`, or
// for "lum://local/<percent-encoded path>" with that file (read whole into
// memory, not to be cached), and nothing else of the application.
WebKitWebView* newBareView(const std::filesystem::path& root);

// A top-level window showing `view`.
GtkWidget* showInWindow(WebKitWebView* view);

}  // namespace lum::bench
