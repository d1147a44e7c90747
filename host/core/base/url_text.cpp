/*
 * Splits URLs into parts and converts text to and from percent-encoding. parseUrl checks the
 * characters of the whole text first and then cuts it from the left: scheme, authority, path.
 * urlOrigin rebuilds the front of a URL from those parts. The encoders work byte by byte, so a
 * character outside ASCII becomes several escapes, and percentDecode can judge UTF-8 only once the
 * escapes are joined again.
 */
#include "url_text.h"

#include <algorithm>
#include <cctype>

#include "hex_digits.h"
#include "utf8.h"

namespace lum {
namespace {

bool isSchemeChar(char c) {
  // The cast matters: a negative char is undefined behaviour for isalnum.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool isUrlChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Refuses spaces, control bytes, DEL and everything outside ASCII, so such characters must
  // arrive percent-encoded.
  if (byte <= 0x20 || byte >= 0x7F) return false;
  constexpr std::string_view kExcluded = "\"<>\\^`{|}";
  return kExcluded.find(c) == std::string_view::npos;
}

// Splits "user@host:port" into host and port.
void splitAuthority(std::string_view authority, UrlParts& parts) {
  // The last @ ends the user part, so an earlier one stays within it.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal keeps its colons inside the brackets.
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // In "[::1]:8080" the last colon follows the bracket and starts the port. In "[::1]" it lies
  // inside, so there is no port and the host keeps its brackets.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    parts.port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  parts.host = authority;
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view text) {
  // The first colon ends the scheme. For "a/b:c" that yields "a/b", which the scheme check refuses
  // because of the slash.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), isSchemeChar)) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), isUrlChar)) return std::nullopt;

  UrlParts parts;
  parts.scheme = scheme;
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = text.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pathStart = rest.find('/');
    splitAuthority(rest.substr(0, pathStart), parts);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  // Without "//" all of the rest is the path and host and port stay empty, as in "mailto:a".
  parts.path = rest;
  return parts;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: "%41" passes with 2 < 3, while "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked at the end because one character may span several escapes, as in "%C3%A9".
  if (!isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string percentEncodeExcept(std::string_view text, std::string_view kept) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested byte-wise: std::isalnum would follow the locale.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       kept.find(c) != std::string_view::npos;
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      // The unsigned byte keeps the index within 0 to 15: 0xE6 gives "E" and "6".
      encoded += kHexDigitsUpper[byte >> 4];
      encoded += kHexDigitsUpper[byte & 0x0F];
    }
  }
  return encoded;
}

std::string percentEncodePathSegment(std::string_view text) {
  // The dot is among the kept characters, so these two names need their own answers. Longer ones
  // such as "a.b" pass unchanged.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return percentEncodeExcept(text, "-._~");
}

std::string urlOrigin(std::string_view url) {
  const auto parts = parseUrl(url);
  // Without a host there is no origin to name, and the answer is empty.
  if (!parts || parts->host.empty()) return {};
  std::string origin = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) origin += ":" + parts->port;
  return origin;
}

}  // namespace lum
