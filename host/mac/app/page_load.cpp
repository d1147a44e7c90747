/*
 * Finds the resource folder, picks what the window loads and builds the notice for a missing page.
 * choosePageLoad prefers the development URL and does not look at the disk then; otherwise the
 * entry file must exist under the web root.
 */
#include "page_load.h"

#include <glib.h>

#include <system_error>

#include "launch_options.h"
#include "scheme/scheme_router.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

std::string escapedHtml(std::string_view text) {
  std::string escaped;
  // One pass over the input means the "&" of an added entity is not escaped again: "a<b" becomes
  // "a&lt;b".
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

fs::path resourceDir(const fs::path& executable) {
  const fs::path binDir = executable.parent_path();
  // For /opt/x/bin/app this gives /opt/x/share/lum-selection.
  const fs::path shared = binDir.parent_path() / "share" / "lum-selection";
  std::error_code error;
  // The error_code overload does not throw; a folder that cannot be examined counts as absent and
  // the binary's folder is used.
  return fs::is_directory(shared, error) ? shared : binDir;
}

fs::path webRootIn(const fs::path& resourceDir) { return resourceDir / "web"; }

PageLoad choosePageLoad(const std::optional<std::string>& devURL, const fs::path& webRoot,
                        std::string_view photoServer) {
  if (devURL) return {PageLoad::Source::devServer, *devURL, "加载开发服务器：" + *devURL};
  std::error_code error;
  if (!fs::is_regular_file(webRoot / kEntryFile, error)) return {};
  std::string url = kAppPageURL;
  if (!photoServer.empty()) {
    // A string_view need not end in a null byte, which the GLib call requires, hence the copy.
    const std::string value(photoServer);
    char* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    url += std::string("?photoServer=") + escaped;
    g_free(escaped);
  }
  return {PageLoad::Source::bundled, url, "加载包内页面：" + url};
}

std::string bundledPageMissingHtml(std::string_view expectedPage) {
  std::string html = R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>)";
  html += kProductName;
  html += R"(</title>
<style>
body { font: 15px/1.7 system-ui, -apple-system, "PingFang SC", "Noto Sans CJK SC", sans-serif; margin: 48px; color: #333; }
code { background: #f2f4f7; padding: 2px 6px; border-radius: 4px; }
</style>
</head>
<body>
<h1>包内没有选片版页面</h1>
<p>应用在 <code>)";
  // The path is escaped because a folder name may contain "&" or "<", which would otherwise be
  // read as markup.
  html += escapedHtml(expectedPage);
  html += R"(</code> 没有找到网页应用的入口页面。</p>
<p>先构建网页应用，把产物放进 <code>web/</code>；再用 <code>cmake --build</code> 和 <code>cmake --install</code> 构建并安装应用，页面会随应用一起安装。</p>
<p>开发时可以改用开发服务器：以 <code>--dev</code> 启动，或设置环境变量 <code>LUM_DEV_URL</code>。</p>
</body>
</html>
)";
  return html;
}

}  // namespace lum::mac
