#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regular_file.h"

typedef struct lum_host lum_host;

namespace lum::mac {

inline constexpr char kScheme[] = "lum";
inline constexpr char kAppHost[] = "app";
inline constexpr char kLocalHost[] = "local";
inline constexpr char kEntryFile[] = "selection.html";

// One complete answer to a request on the private scheme. The body is
// either `body` or, when `file` is open, the whole file of `contentLength`
// bytes (streamed by the caller, so large photos are never copied on the
// main thread).
struct SchemeResponse {
  std::string url;
  int status = 200;
  std::string mimeType;
  std::string body;
  UniqueFd file;
  std::uint64_t contentLength = 0;
  bool cors = false;
  // A diagnostic for the log ("scheme: ..."), empty when there is none.
  std::string log;

  // Content-Type, Cache-Control, Content-Length and, with `cors`,
  // Access-Control-Allow-Origin, in that order.
  std::vector<std::pair<std::string, std::string>> headers() const;
};

// Resolves requests for "lum://app/..." (the web application under the web
// root, with the entry page for routes of the single-page application) and
// "lum://local/..." (files inside the host's session roots). Stateless after
// construction; the host handle is borrowed and may be null.
class SchemeRouter {
 public:
  SchemeRouter(const std::filesystem::path& webRoot, lum_host* host);

  const std::filesystem::path& webRoot() const { return webRoot_; }
  // `url` as delivered by the engine; empty means the request had none.
  SchemeResponse respond(std::string_view url) const;

 private:
  SchemeResponse serveApp(std::string_view url, std::string_view encodedPath) const;
  SchemeResponse serveEntry(std::string_view url) const;
  SchemeResponse serveLocal(std::string_view url) const;

  std::filesystem::path webRoot_;
  lum_host* host_;
};

// The MIME type for a file extension (compared in lower case).
std::string mimeType(std::string_view extension);

// The absolute path named by a "lum://local/" URL: everything after the
// first "/" behind "://", percent-decoded once (left as it is when it does
// not decode). Nullopt when there is no such part or it is empty.
std::optional<std::string> encodedLocalPath(std::string_view url);

}  // namespace lum::mac
