/*
 * Checks how export items are read from JSON, how they are turned into folder and file names, and
 * how the text listing an export's results is built. Unusable members read as empty or zero
 * instead of failing the item. Product names are cleaned before they become a folder, and the
 * listing uses the cleaned names too.
 */
#include "export_item.h"

#include "export_detail.h"

#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace lum {
namespace {

using namespace std::string_literals;

TEST(ExportItem, MembersOfAnotherKindReadAsEmpty) {
  const ExportItem item =
      readExportItem(Json::parse(R"({"source_path":"/a.jpg","product_name":7,"file_name":null,"x":"y"})", nullptr));
  EXPECT_EQ(item.sourcePath, "/a.jpg");
  EXPECT_EQ(item.productName, "");
  EXPECT_EQ(item.fileName, "");
  // A value that is no object at all gives an empty item.
  EXPECT_EQ(readExportItem(Json::parse("[1]", nullptr)).sourcePath, "");
  EXPECT_EQ(item.fileSize, 0u);
  // The size is unsigned, so a negative number has to become 0 and not wrap to a huge one; a
  // number inside a string is not converted.
  for (const char* size : {"-5", "\"12\"", "null"}) {
    EXPECT_EQ(readExportItem(Json::parse(R"({"file_size":)"s + size + "}", nullptr)).fileSize, 0u) << size;
  }
  // This size needs more than 32 bits.
  EXPECT_EQ(readExportItem(Json::parse(R"({"file_size":123456789012})", nullptr)).fileSize, 123456789012u);
}

TEST(ExportItem, SelectedPhotosStayInTheirProductFolder) {
  // The product prefix is not added twice: "精修_IMG_0001.CR3" already starts with it. Blanks around
  // a product are trimmed, and an empty product or ".." becomes 默认商品. Slashes, backslashes and NUL
  // turn into underscores, so "a/b.jpg" cannot name a subfolder. The s suffix keeps the bytes
  // after the NUL, where a plain literal would end.
  const struct {
    std::string product, file;
    bool includeProductName;
    std::string folder, name;
  } cases[] = {
      {"精修", "IMG_0001.CR3", true, "精修", "精修-IMG_0001.CR3"},
      {"精修", "精修_IMG_0001.CR3", true, "精修", "精修_IMG_0001.CR3"},
      {"精修", "IMG_0001.CR3", false, "精修", "IMG_0001.CR3"},
      {"", "a.jpg", true, "默认商品", "默认商品-a.jpg"},
      {" 相册/A ", "a.jpg", true, "相册_A", "相册_A-a.jpg"},
      {"..", "a/b.jpg", false, "默认商品", "a_b.jpg"},
      {"P", "..\\..\\x.jpg", false, "P", ".._.._x.jpg"},
      {"P", "a.jpg\0.txt"s, false, "P", "a.jpg_.txt"},
      // Left to the writer, which refuses names that are no file's.
      {"P", "..", false, "P", ".."},
  };
  for (const auto& c : cases) {
    ExportItem item;
    item.productName = c.product;
    item.fileName = c.file;
    EXPECT_EQ(exportProductFolder(item), c.folder) << c.product;
    EXPECT_EQ(selectedPhotoFileName(item, c.includeProductName), c.name) << c.file;
  }
}

TEST(ExportItem, DetailTextNeedsMoreThanBlanks) {
  // Only strings count as text, and a single visible character is enough.
  const struct {
    const char* json;
    bool written;
  } cases[] = {{R"("\r\n\n")", false}, {R"(" \t")", false},   {R"("")", false}, {"7", false},
               {"null", false},        {R"("\n备注")", true}, {R"(".")", true}};
  for (const auto& c : cases) EXPECT_EQ(hasExportDetailText(Json::parse(c.json, nullptr)), c.written) << c.json;
}

// The listing depends on product and file name, so the other two members stay empty and zero.
ExportItem photo(std::string product, std::string file) { return {"", std::move(product), std::move(file), 0}; }

TEST(ExportDetail, ListsWhatWasWrittenThenWhatWasNotAndWhy) {
  const std::vector<ExportItem> earlier = {photo("相册", "A0.jpg")};
  const std::vector<ExportItem> photos = {photo("精修", "A1.jpg"), photo("相册", "A2.jpg"), photo("精修", "A3.jpg"),
                                          photo("a/b", "A4.jpg")};
  // Outcomes belong to photos by position: A1 and A3 were written, A2 and A4 were not. An empty
  // reason is listed as 没有导出.
  const std::vector<ExportOutcome> outcomes = {
      {true, ""}, {false, "连接失败，照片服务端可能未启动"}, {true, ""}, {false, ""}};
  // The header's two trailing newlines shrink to one before the blank line. 相册 counts one photo,
  // the earlier A0, because A2 failed. Groups stand in order of first appearance, with the earlier
  // photos ahead.
  EXPECT_EQ(exportDetailWithResults("订单 O1 · 订单行 L1\n导出时间 x\n\n", earlier, photos, outcomes),
            "订单 O1 · 订单行 L1\n导出时间 x\n"
            "\n相册（1 张）\nA0.jpg\n"
            "\n精修（2 张）\nA1.jpg\nA3.jpg\n"
            "\n未导出（2 张）\n相册/A2.jpg：连接失败，照片服务端可能未启动\na_b/A4.jpg：没有导出\n");
  // Everything written: no list of failures.
  EXPECT_EQ(exportDetailWithResults("H", {}, {photo("精修", "A1.jpg")}, {{true, ""}}), "H\n\n精修（1 张）\nA1.jpg\n");
}

}  // namespace
}  // namespace lum
