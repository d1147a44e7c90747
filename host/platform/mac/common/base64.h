#pragma once

#include <string>
#include <string_view>

namespace lum::mac {

// Standard base64 (RFC 4648 alphabet, "=" completing the last group, no line
// breaks) of `bytes`.
std::string EncodeBase64(std::string_view bytes);

// Appends the base64 of `bytes` to `out`. Calls may be chained to encode a
// stream piece by piece as long as every piece but the last holds a multiple
// of 3 bytes.
void AppendBase64(std::string_view bytes, std::string* out);

// Length of the base64 text of `byteCount` bytes.
constexpr std::size_t Base64Length(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }

}  // namespace lum::mac
