/*
 * Holds the clipboard bridge's text work, free of GTK and engine types. On the way in,
 * clipboardRequest fills in defaults and pngData unpacks the base64 data URL by filtering its
 * symbols and then decoding them. On the way out, clipboardResultScript builds the call that hands
 * the outcome to the page.
 */
#include "bridge/clipboard_protocol.h"

#include <cstdio>

#include "bridge/bridge_protocol.h"

namespace lum::mac {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // base64Symbols filters on this -1, so decodeBase64 can convert the values to unsigned without a
  // check.
  return -1;
}

// Keeps the alphabet and "="; nullopt when padding stands anywhere but at the
// end or the length is not a multiple of four.
std::optional<std::string> base64Symbols(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  std::size_t padding = 0;
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      symbols += c;
    } else if (base64Value(c) >= 0) {
      if (padding > 0) return std::nullopt;
      symbols += c;
    }
  }
  // Skipped characters do not count towards the length: "QQ==" passes even with a line break
  // inside, while "QQ" and "QQ=" fail.
  if (padding > 2 || symbols.size() % 4 != 0) return std::nullopt;
  return symbols;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  const std::optional<std::string> symbols = base64Symbols(text);
  if (!symbols) return std::nullopt;
  std::string bytes;
  bytes.reserve(symbols->size() / 4 * 3);
  unsigned int buffer = 0;
  int bits = 0;
  for (const char c : *symbols) {
    // Padding stands only at the end, so decoding stops here and drops the 2 or 4 bits left over.
    if (c == '=') break;
    // "TWFu" starts with 19 and 22, giving 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4
    // that is 77, "M", and 4 bits wait for the next symbol. Old bits stay in the buffer, and the
    // mask below removes them.
    buffer = (buffer << 6) | static_cast<unsigned int>(base64Value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

ClipboardRequest clipboardRequest(const PostedClipboardMessage& message) {
  ClipboardRequest request;
  if (message.id) request.id = integerId(*message.id);
  // A missing action never equals "save", so it means copy.
  request.save = message.action == "save";
  if (message.dataUrl) request.dataUrl = *message.dataUrl;
  // An empty name sent by the page replaces the default too.
  if (message.fileName) request.fileName = *message.fileName;
  return request;
}

std::optional<std::string> pngData(std::string_view dataUrl) {
  if (!dataUrl.starts_with("data:")) return std::nullopt;
  const auto comma = dataUrl.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // The marker is looked for only before the comma. The media type is not checked; whether the
  // bytes are an image shows when ClipboardBridge decodes them.
  if (dataUrl.substr(0, comma).find("base64") == std::string_view::npos) return std::nullopt;
  return decodeBase64(dataUrl.substr(comma + 1));
}

std::string clipboardJsString(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (const char c : text) {
    switch (c) {
      case '\t': literal += "\\t"; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as control
        // characters without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          literal += escape;
        } else {
          literal += c;
        }
    }
  }
  literal += '"';
  return literal;
}

// Request 3, copied without trouble, gives window.__lumClipboardResult(3, true, "");
std::string clipboardResultScript(long long id, bool ok, std::string_view message) {
  return "window.__lumClipboardResult(" + std::to_string(id) + ", " + (ok ? "true" : "false") +
         ", " + clipboardJsString(message) + ");";
}

}  // namespace lum::mac
