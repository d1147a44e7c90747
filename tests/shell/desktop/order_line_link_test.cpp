/*
 * Checks how a link that opens an order line is parsed, refused, turned into an event and picked
 * out of the command line. parseOrderLineLink either fills the line or gives the one reason shown
 * to the user. Launch options only find the link and pass its text on unchecked, so judging it
 * stays with the parser. The event writer is tested apart from the parser, with ids that no
 * accepted link could contain.
 */
#include "desktop/order_line_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "launch_options.h"

namespace lum::mac {
namespace {

std::string link(std::string_view query) { return std::string("com.lumixi.selection://open?") + std::string(query); }

// The cases show that parameters may come in any order, that a missing round means 1, that the
// scheme ignores case and that a slash after open is allowed. Values are percent-decoded before
// use: %5B%3A%3A1%5D becomes [::1] and %44EMO becomes DEMO.
TEST(OrderLineLink, WellFormedLinksGiveTheLine) {
  struct Case {
    std::string text;
    const char* server;
    const char* orderId;
    const char* orderLineId;
    int shootRound;
  } cases[] = {
      {link("server=192.168.1.20:8080&order=DEMO-1001&line=L2&round=3"), "192.168.1.20:8080", "DEMO-1001", "L2", 3},
      {link("line=L1&order=A_1.b&server=photos.studio.lan:80"), "photos.studio.lan:80", "A_1.b", "L1", 1},
      {link("server=%5B%3A%3A1%5D:9000&order=%44EMO&line=7&round=99"), "[::1]:9000", "DEMO", "7", 99},
      {"COM.Lumixi.Selection://open/?server=localhost:1&order=o&line=l", "localhost:1", "o", "l", 1},
  };
  for (const Case& c : cases) {
    OrderLineLink parsed;
    std::string error;
    // An assertion, because the fields compared below mean nothing when parsing failed.
    ASSERT_TRUE(parseOrderLineLink(c.text, &parsed, &error)) << c.text << ": " << error;
    EXPECT_EQ(parsed.server, c.server) << c.text;
    EXPECT_EQ(parsed.orderId, c.orderId) << c.text;
    EXPECT_EQ(parsed.orderLineId, c.orderLineId) << c.text;
    EXPECT_EQ(parsed.shootRound, c.shootRound) << c.text;
  }
}

// The exact reason is compared, which also shows where a value fails. %FF decodes to a byte that
// is not valid UTF-8 and is refused as undecodable, while %E8%AE%A2 and the rest decode properly
// and are refused by the rule for ids. An encoded slash in ..%2F..%2Fetc is caught because ids are
// checked after decoding.
TEST(OrderLineLink, AnythingElseIsRefusedWithItsReason) {
  // Made of allowed characters only, so nothing but its 65 characters can refuse it. The line id
  // of 2048 letters further down gets the reason about the whole link instead, so that limit is
  // applied before the one for ids.
  const std::string longId(65, 'a');
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"https://open?server=h:1&order=o&line=l", "不是栗汐选片的链接"},
      {"com.lumixi.selectionx://open?server=h:1&order=o&line=l", "不是栗汐选片的链接"},
      {"com.lumixi.selection://open?server=h:1&order=o&line=l&x=<script>", "链接含有不允许的字符"},
      {"com.lumixi.selection://open?server=h:1&order=o&line=l#top", "链接不能带“#”片段"},
      {"com.lumixi.selection://close?server=h:1&order=o&line=l", "链接应是 com.lumixi.selection://open?server=…&order=…&line=…"},
      {"com.lumixi.selection://user@open?server=h:1&order=o&line=l", "链接应是 com.lumixi.selection://open?server=…&order=…&line=…"},
      {"com.lumixi.selection://open@evil?server=h:1&order=o&line=l", "链接应是 com.lumixi.selection://open?server=…&order=…&line=…"},
      {"com.lumixi.selection://open/x?server=h:1&order=o&line=l", "链接应是 com.lumixi.selection://open?server=…&order=…&line=…"},
      {"com.lumixi.selection://open", "链接缺少 server、order 或 line"},
      {link("server=h:1&order=o"), "链接缺少 server、order 或 line"},
      {link("server=h:1&order=o&line=l&"), "链接的参数不完整"},
      {link("server=h:1&order=o&line=l&path=/etc"), "链接含有未知的参数：path"},
      {link("server=h:1&order=o&line=l&order=p"), "链接的参数重复：order"},
      {link("server=h:1&order=&line=l"), "链接的参数没有值或无法解码：order"},
      {link("server=h:1&order&line=l"), "链接的参数没有值或无法解码：order"},
      {link("server=h:1&order=%zz&line=l"), "链接的参数没有值或无法解码：order"},
      {link("server=h:1&order=%FF&line=l"), "链接的参数没有值或无法解码：order"},
      {link("server=h&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=h:0&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=h:65536&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=http://h:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=h%2Fx:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=-h.lan:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=300.1.1.1:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=::1:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=%5B::1%25eth0%5D:80&order=o&line=l"), "照片服务端应写成“主机:端口”"},
      {link("server=h:1&order=..%2F..%2Fetc&line=l"), "订单号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=.hidden&line=l"), "订单号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=%27%29%3Balert(1)&line=l"), "订单号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=%E8%AE%A2%E5%8D%95&line=l"), "订单号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=" + longId + "&line=l"), "订单号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=o&line=L+1"), "订单行号只能含字母、数字、“-”、“_”和“.”"},
      {link("server=h:1&order=o&line=l&round=0"), "拍摄轮次应是 1 到 99 的整数"},
      {link("server=h:1&order=o&line=l&round=100"), "拍摄轮次应是 1 到 99 的整数"},
      {link("server=h:1&order=o&line=l&round=-1"), "拍摄轮次应是 1 到 99 的整数"},
      {link("server=h:1&order=o&line=l&round=1.5"), "拍摄轮次应是 1 到 99 的整数"},
      {link("server=h:1&order=o&line=l&round=99999999999"), "拍摄轮次应是 1 到 99 的整数"},
      {link("server=h:1&order=o&line=" + std::string(2048, 'l')), "链接太长"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by an earlier one cannot satisfy the comparison.
    OrderLineLink parsed;
    std::string error;
    EXPECT_FALSE(parseOrderLineLink(c.text, &parsed, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(OrderLineLink, EventPayloadIsJsonWhateverTheIds) {
  // A quote, a backslash and a closing script tag are outside the characters a parsed id may have,
  // so the line is built by hand to test the escaping alone.
  const OrderLineLink line{"[::1]:80", "A\"B", "L\\1</script>", 2};
  std::string error;
  // Parsing the text back checks the values without fixing which of JSON's escape forms the writer
  // uses.
  const Json payload = Json::parse(orderLineEventJson(line), &error);
  ASSERT_TRUE(payload.isObject()) << error;
  EXPECT_EQ(payload["server"].asString(), "[::1]:80");
  EXPECT_EQ(payload["orderId"].asString(), "A\"B");
  EXPECT_EQ(payload["orderLineId"].asString(), "L\\1</script>");
  EXPECT_EQ(payload["shootRound"].asInt(), 2);
}

TEST(OrderLineLink, AStartHandsOnTheLastLinkAsIs) {
  // Two arguments carry the scheme and the later one wins, in its original letter case and
  // although it is no valid link. The lum address has another scheme and is passed over.
  const std::vector<std::string_view> arguments = {
      "com.lumixi.selection://open?order=1", "--dev", "Com.Lumixi.Selection:bad", "lum://app/"};
  EXPECT_EQ(parseLaunchOptions(arguments).link, "Com.Lumixi.Selection:bad");
  // Neither counts as a link: the first has no colon after the name, and the second has the scheme
  // only inside an option's value.
  const std::vector<std::string_view> none = {"com.lumixi.selection", "--photo-server=com.lumixi.selection:x"};
  EXPECT_EQ(parseLaunchOptions(none).link, "");
}

}  // namespace
}  // namespace lum::mac
