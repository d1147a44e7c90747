#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum {

// The parts of an absolute URL (scheme:[//authority]path[?query][#fragment])
// as written; nothing is decoded.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // empty without an authority
  std::string port;    // digits, empty when not given
  std::string path;    // up to the query or fragment
};

// The parts of `text`, or nullopt when it is not an absolute URL: a scheme
// (a letter, then letters, digits, "+", "-" or ".") and a colon, and only
// printable ASCII that a URL may hold (no spaces, quotes, "<", ">", "\",
// "^", "`", "{", "|", "}").
std::optional<UrlParts> parseUrl(std::string_view text);

// `text` with every %XX escape decoded once; nullopt when an escape is
// malformed or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// `text` with every byte but ASCII letters, digits and the bytes of `kept`
// written %XX (upper-case hex).
std::string percentEncodeExcept(std::string_view text, std::string_view kept);

// `text` as one URL path segment: letters, digits, "-", ".", "_" and "~"
// stay, every other byte is written %XX (upper-case hex), so "/", "?", "#"
// and "%" cannot change what the URL names. "." and ".." are written as
// "%2E" and "%2E%2E": as they are, clients drop them as dot segments.
std::string percentEncodePathSegment(std::string_view text);

// "scheme://host[:port]" of a URL with an authority, else empty.
std::string urlOrigin(std::string_view url);

}  // namespace lum
