/*
 * Checks the text side of the clipboard bridge: reading a copy or save request, decoding the
 * image's data URL and writing the script that reports the result.
 */
#include <gtest/gtest.h>

#include "bridge/clipboard_protocol.h"

namespace lum::mac {
namespace {

TEST(ClipboardRequest, Defaults) {
  const ClipboardRequest empty = clipboardRequest({});
  EXPECT_EQ(empty.id, 0);
  EXPECT_FALSE(empty.save);
  EXPECT_EQ(empty.dataUrl, "");
  EXPECT_EQ(empty.fileName, "选片.png");

  const ClipboardRequest save = clipboardRequest({4.7, "save", "data:,", "卡片.png"});
  // The fraction of the id is cut off, 4.7 to 4. Below, SAVE in capitals does not count as save.
  EXPECT_EQ(save.id, 4);
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.fileName, "卡片.png");
  EXPECT_FALSE(clipboardRequest({1.0, "SAVE", std::nullopt, std::nullopt}).save);
}

TEST(ClipboardPngData, Decoding) {
  // A URL needs the data: prefix, the base64 marker and a comma; the media type may be missing.
  // Line breaks inside the payload are skipped, but absent or misplaced padding rejects it. An
  // empty payload decodes to an empty string, which is distinct from nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"data:image/png;base64,iVBORw==", std::string("\x89PNG", 4)},
      {"data:image/png;base64,iVBO\r\nRw==", std::string("\x89PNG", 4)},
      {"data:;base64,YWJj", std::string("abc")},
      {"data:image/png;base64,YWI=", std::string("ab")},
      {"data:image/png;base64,", std::string()},
      {"data:image/png,%89PNG", std::nullopt},
      {"image/png;base64,YWJj", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"data:image/png;base64,YWJ", std::nullopt},
      {"data:image/png;base64,YW=j", std::nullopt},
  };
  for (const auto& [url, bytes] : cases) EXPECT_EQ(pngData(url), bytes) << url;
}

TEST(ClipboardText, EscapesAndReply) {
  EXPECT_EQ(clipboardJsString("a\tb\nc\rd\"e\\f"), R"("a\tb\nc\rd\"e\\f")");
  // DEL (0x7f) is left as it is, unlike the controls below 0x20.
  EXPECT_EQ(clipboardJsString("\a\x1f\x7f"), "\"\\u0007\\u001f\x7f\"");
  EXPECT_EQ(clipboardJsString("\u2028/中"), "\"\u2028/中\"");
  EXPECT_EQ(clipboardResultScript(3, true, "/tmp/卡片.png"),
            R"(window.__lumClipboardResult(3, true, "/tmp/卡片.png");)");
  EXPECT_EQ(clipboardResultScript(0, false, "图片数据解析失败"),
            R"(window.__lumClipboardResult(0, false, "图片数据解析失败");)");
}

}  // namespace
}  // namespace lum::mac
