#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum::mac {

// The name of the script message handler for clipboard requests.
inline constexpr char kClipboardMessageName[] = "lumClipboard";

// What the page posted, as read from the engine's value: each member when
// it has the expected type.
struct PostedClipboardMessage {
  std::optional<double> id;
  std::optional<std::string> action;
  std::optional<std::string> dataUrl;
  std::optional<std::string> fileName;
};

// A clipboard request with the defaults applied.
struct ClipboardRequest {
  long long id = 0;
  bool save = false;  // only the action "save" (exact) saves; anything else copies
  std::string dataUrl;
  std::string fileName = "选片.png";
};

ClipboardRequest clipboardRequest(const PostedClipboardMessage& message);

// The bytes of a base64 data URL ("data:...;base64,..."), ignoring characters
// outside the base64 alphabet; nullopt when it is not one or does not decode.
std::optional<std::string> pngData(std::string_view dataUrl);

// A double-quoted JavaScript string literal: \t \n \r \" \\ short escapes,
// other characters below U+0020 as \u00XX, everything else as it is.
std::string clipboardJsString(std::string_view text);

// The script that answers request `id` in the page.
std::string clipboardResultScript(long long id, bool ok, std::string_view message);

}  // namespace lum::mac
