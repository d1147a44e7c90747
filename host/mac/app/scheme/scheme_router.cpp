/*
 * Turns a request URL into a complete response without touching WebKit. respond picks a lane by
 * host: the app lane maps the path below the web root and falls back to the entry page, while the
 * local lane asks the host for permission before it looks at the file. Both end in fileResponse,
 * which opens the descriptor that the caller streams. Refusals and errors become small text
 * bodies, and log text travels inside the response, so nothing here writes to the log itself.
 */
#include "scheme/scheme_router.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "lum_host.h"
#include "paths.h"
#include "url_text.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kTextPlain[] = "text/plain; charset=utf-8";

// Builds the in-memory answers. `url` and `body` are copied or moved into the response, so it does
// not depend on the caller's strings.
SchemeResponse textResponse(std::string_view url, int status, std::string body,
                            std::string log = {}) {
  SchemeResponse response;
  response.url = url;
  response.status = status;
  response.mimeType = kTextPlain;
  response.body = std::move(body);
  // Counted from the response's own body, because the parameter has been moved from. The unit is
  // bytes: "403" gives 3.
  response.contentLength = response.body.size();
  response.log = std::move(log);
  return response;
}

// A 200 with the file's content, or nullopt when it cannot be opened.
std::optional<SchemeResponse> fileResponse(std::string_view url, const fs::path& file) {
  SchemeResponse response;
  // Anything but a regular file (a FIFO, a device) would block or never end.
  response.file = openRegularFile(file, &response.contentLength, nullptr);
  if (!response.file.valid()) return std::nullopt;
  response.url = url;
  response.mimeType = mimeType(file.extension().string());
  return response;
}

// A path can pass the callers' exists-and-not-a-directory test and still fail to open, for
// instance a FIFO or an unreadable file. That case becomes a 500, distinct from the 404 for a
// missing file.
SchemeResponse serveFile(std::string_view url, const fs::path& file) {
  if (auto response = fileResponse(url, file)) return std::move(*response);
  return textResponse(url, 500, "500", "scheme: 读取失败 " + file.string());
}

// Text that does not decode is kept literally, so a stray percent sign in a file name does not
// make the request fail.
std::string decodedOrSame(std::string_view text) {
  auto decoded = percentDecode(text);
  return decoded ? std::move(*decoded) : std::string(text);
}

// The last path component, ignoring trailing slashes.
std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Follows std::filesystem's rule: "app.js" has an extension, while "albums" and a dot file such as
// ".env" have none.
bool hasExtension(std::string_view component) {
  return !fs::path(component).extension().empty();
}

// Works on the text only, so the root need not exist. "/srv/web/./" becomes "/srv/web", and "/"
// stays as it is. serveApp relies on this normal form, since it compares the root with a
// normalised candidate.
fs::path standardised(const fs::path& root) {
  std::string text = root.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace


std::vector<std::pair<std::string, std::string>> SchemeResponse::headers() const {
  std::vector<std::pair<std::string, std::string>> fields{
      {"Content-Type", mimeType},
      {"Cache-Control", "no-store"},
      {"Content-Length", std::to_string(contentLength)},
  };
  if (cors) fields.emplace_back("Access-Control-Allow-Origin", "*");
  return fields;
}

SchemeRouter::SchemeRouter(const fs::path& webRoot, lum_host* host)
    : webRoot_(standardised(webRoot)), host_(host) {}

SchemeResponse SchemeRouter::respond(std::string_view url) const {
  // A missing or unparsable URL is answered with 400 under a fixed app URL, as there is no usable
  // one to echo.
  const std::optional<UrlParts> parts = url.empty() ? std::nullopt : parseUrl(url);
  if (!parts) return textResponse("lum://app/", 400, "无效请求");
  if (parts->host == kLocalHost) return serveLocal(url);
  if (parts->host == kAppHost) return serveApp(url, parts->path);
  return textResponse(url, 403, "403", "scheme: 拒绝未知 host：" + std::string(url));
}

// Decodes the path twice before any check, so "%252e%252e" is already ".." when the containment
// test runs. The outcomes in order are: entry page for the root, 403 outside the root, the file
// itself, entry page for a route, 404.
SchemeResponse SchemeRouter::serveApp(std::string_view url, std::string_view encodedPath) const {
  std::string path = decodedOrSame(encodedPath);
  if (path.empty()) path.push_back('/');
  path = decodedOrSame(path);
  const std::string relative = path.starts_with('/') ? path.substr(1) : path;
  std::string rootPrefix = webRoot_.string();
  // The trailing slash makes the prefix test stop at a component boundary. With root "/srv/web",
  // the path "/../web-old/x" normalises to "/srv/web-old/x", which starts with "/srv/web" but not
  // with "/srv/web/", and is refused.
  if (!rootPrefix.ends_with('/')) rootPrefix += '/';
  if (relative.empty()) return serveEntry(url);

  // Joined as text so that a relative path starting with "/" stays below
  // the root; ".." segments are resolved without following links.
  const fs::path candidate = fs::path(rootPrefix + relative).lexically_normal();
  if (!candidate.string().starts_with(rootPrefix)) {
    return textResponse(url, 403, "403", "scheme: 拒绝越界路径：" + std::string(url));
  }
  // The error_code overload keeps a failed lookup from throwing; a missing file then simply does
  // not exist.
  std::error_code error;
  const fs::file_status status = fs::status(candidate, error);
  if (fs::exists(status) && !fs::is_directory(status)) return serveFile(url, candidate);
  // Tells client-side routes from missing assets. "/albums/42" has no extension and gets the entry
  // page, while a missing "/logo.png" gets a 404 instead of HTML under an image's name.
  if (!hasExtension(lastComponent(candidate.string()))) return serveEntry(url);
  return textResponse(url, 404, "404 " + relative, "scheme: 404 " + relative);
}

SchemeResponse SchemeRouter::serveEntry(std::string_view url) const {
  const fs::path entry = webRoot_ / kEntryFile;
  std::error_code error;
  const fs::file_status status = fs::status(entry, error);
  if (!fs::exists(status) || fs::is_directory(status)) {
    return textResponse(url, 404, std::string("包内缺少 ") + kEntryFile);
  }
  return serveFile(url, entry);
}

SchemeResponse SchemeRouter::serveLocal(std::string_view url) const {
  // Every local answer allows any origin, so that the page (on lum://app)
  // can read the status of a refused or missing file, not only a success.
  auto local = [](SchemeResponse response) {
    response.cors = true;
    return response;
  };
  const std::optional<std::string> path = encodedLocalPath(url);
  if (!path || !path->starts_with('/') || hasNulByte(*path)) {
    return local(textResponse(url, 403, "403", "scheme: local 路径不合法：" + std::string(url)));
  }
  // Only an answer of exactly 1 grants access. Asking before fs::status means a refused path gets
  // 403 whether or not it exists.
  if (!host_ || lum_path_allowed_session(host_, path->c_str()) != 1) {
    return local(textResponse(url, 403, "403", "scheme: local 越权拒绝：" + *path));
  }
  std::error_code error;
  const fs::file_status status = fs::status(*path, error);
  if (!fs::exists(status) || fs::is_directory(status)) {
    return local(textResponse(url, 404, "404", "scheme: local 404 " + *path));
  }
  auto response = fileResponse(url, *path);
  if (!response) {
    return local(textResponse(url, 500, "500", "scheme: local 读取失败 " + *path));
  }
  return local(std::move(*response));
}

// Accepts the extension with or without its dot: ".JPG" becomes "jpg" and matches "image/jpeg". An
// empty or unlisted extension gets the generic binary type.
std::string mimeType(std::string_view extension) {
  struct Row {
    std::string_view extension;
    std::string_view mimeType;
  };
  static constexpr Row kTable[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "text/plain; charset=utf-8"},
  };
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string lower(extension);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Row& row : kTable) {
    if (row.extension == lower) return std::string(row.mimeType);
  }
  return "application/octet-stream";
}

std::optional<std::string> encodedLocalPath(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string_view afterScheme = url.substr(schemeEnd + 3);
  const auto slash = afterScheme.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view encoded = afterScheme.substr(slash + 1);
  if (encoded.empty()) return std::nullopt;
  return decodedOrSame(encoded);
}

}  // namespace lum::mac
