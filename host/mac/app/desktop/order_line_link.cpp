/*
 * Recognises the application's links and turns one into a checked order line, or into a message
 * saying why it was refused. Parsing narrows step by step: length, scheme, URL form, the "//open"
 * action, then the query split into named slots, and last the value of each slot. The helpers only
 * answer yes or no, or give an optional; the parser picks the message. The result is written once
 * every check has passed, so a refused link leaves it untouched. The JSON function then carries
 * that result on to the page.
 */
#include "desktop/order_line_link.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "json.h"
#include "url_text.h"

namespace lum::mac {
namespace {

constexpr std::size_t kMaxLinkLength = 2048;
constexpr std::size_t kMaxIdLength = 64;
constexpr int kMaxShootRound = 99;
constexpr std::string_view kAction = "//open";

bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The limit of five digits keeps the value at 99999 or less, so from_chars cannot overflow the
// int. Signs and spaces are refused as non-digits, while leading zeros pass: "007" reads as 7.
std::optional<int> smallNumber(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) {
    return std::nullopt;
  }
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool isIdentifier(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength || !isAsciiAlnum(id.front())) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; });
}

bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return isAsciiAlnum(c) || c == '-'; });
}

bool isIpv4(std::string_view host) {
  in_addr address;
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

// A DNS name, or an IPv4 address when every label is a number.
bool isHostName(std::string_view host) {
  // 253 bytes for the name and 63 for a label are the DNS limits.
  if (host.empty() || host.size() > 253) return false;
  bool numeric = true;
  // The loop also runs when `start` equals the size, so "host." yields a last, empty label and is
  // refused, as is "a..b". For "a.b" the starts are 0 and 2, and then 4 ends it.
  for (std::size_t start = 0; start <= host.size();) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (!isHostLabel(label)) return false;
    numeric = numeric && std::all_of(label.begin(), label.end(), isDigit);
    start = dot + 1;
  }
  return !numeric || isIpv4(host);
}

bool isBracketedIpv6(std::string_view host) {
  // The shortest address that can pass is "[::]", four characters.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  in6_addr address;
  return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &address) == 1;
}

bool isServer(std::string_view server) {
  // The last colon separates the port, because an IPv6 host holds colons itself: "[::1]:8080"
  // splits into "[::1]" and "8080". A bare "::1" leaves ":" as its host and is refused.
  const std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = server.substr(0, colon);
  return (isHostName(host) || isBracketedIpv6(host)) &&
         smallNumber(server.substr(colon + 1), 1, 65535).has_value();
}

struct LinkParameters {
  std::optional<std::string> server;
  std::optional<std::string> order;
  std::optional<std::string> line;
  std::optional<std::string> round;

  // Maps a key to the field that receives its value, or to null for an unknown key. Keys are
  // compared exactly, so "Server" is unknown.
  std::optional<std::string>* slot(std::string_view key) {
    if (key == "server") return &server;
    if (key == "order") return &order;
    if (key == "line") return &line;
    if (key == "round") return &round;
    return nullptr;
  }
};

bool readParameters(std::string_view query, LinkParameters* parameters, std::string* error) {
  // As the end position is still visited, a trailing "&" yields an empty pair, which is refused as
  // incomplete.
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    if (key.empty()) return fail(error, "链接的参数不完整");
    std::optional<std::string>* slot = parameters->slot(key);
    if (!slot) return fail(error, "链接含有未知的参数：" + std::string(key.substr(0, 32)));
    // A filled slot means the key came before; empty values are never stored, so the test also
    // catches a repeat.
    if (*slot) return fail(error, "链接的参数重复：" + std::string(key));
    // Only the first "=" separates, so later ones belong to the value. The split comes before
    // decoding, which keeps an escaped "&" or "=" inside its value.
    const auto value = equals == std::string_view::npos ? std::nullopt : percentDecode(pair.substr(equals + 1));
    if (!value || value->empty()) return fail(error, "链接的参数没有值或无法解码：" + std::string(key));
    *slot = *value;
  }
  return true;
}

// The query of "//open", "//open/" or either followed by "?query".
std::optional<std::string_view> openQuery(std::string_view afterScheme) {
  if (!afterScheme.starts_with(kAction)) return std::nullopt;
  afterScheme.remove_prefix(kAction.size());
  if (afterScheme.starts_with('/')) afterScheme.remove_prefix(1);
  if (afterScheme.empty()) return afterScheme;
  // Anything else after the action is refused, such as "//opening" or "//open/more".
  if (afterScheme.front() != '?') return std::nullopt;
  return afterScheme.substr(1);
}

}  // namespace

bool isOrderLineLinkArgument(std::string_view argument) {
  const std::string_view scheme = kOrderLineScheme;
  // The size is tested first so that the index of the colon exists. Only the argument's letters
  // are folded, as the scheme is written in lower case.
  return argument.size() > scheme.size() && argument[scheme.size()] == ':' &&
         std::equal(scheme.begin(), scheme.end(), argument.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

bool parseOrderLineLink(std::string_view text, OrderLineLink* link, std::string* error) {
  if (text.size() > kMaxLinkLength) return fail(error, "链接太长");
  if (!isOrderLineLinkArgument(text)) return fail(error, "不是栗汐选片的链接");
  // The parsed URL is not kept; the call serves as a check, and the text is taken apart below.
  if (!parseUrl(text)) return fail(error, "链接含有不允许的字符");
  if (text.find('#') != std::string_view::npos) return fail(error, "链接不能带“#”片段");
  // The extra 1 skips the colon after the scheme.
  const auto query = openQuery(text.substr(std::string_view(kOrderLineScheme).size() + 1));
  if (!query) return fail(error, "链接应是 com.lumixi.selection://open?server=…&order=…&line=…");
  LinkParameters parameters;
  // An empty query would be reported as an incomplete parameter; skipping it leads to the message
  // about the missing ones.
  if (!query->empty() && !readParameters(*query, &parameters, error)) return false;
  if (!parameters.server || !parameters.order || !parameters.line) {
    return fail(error, "链接缺少 server、order 或 line");
  }
  if (!isServer(*parameters.server)) return fail(error, "照片服务端应写成“主机:端口”");
  if (!isIdentifier(*parameters.order)) return fail(error, "订单号只能含字母、数字、“-”、“_”和“.”");
  if (!isIdentifier(*parameters.line)) return fail(error, "订单行号只能含字母、数字、“-”、“_”和“.”");
  // An absent round becomes 1, but one that is present and out of range stays empty and is
  // refused, not replaced by 1.
  const auto round = parameters.round ? smallNumber(*parameters.round, 1, kMaxShootRound) : 1;
  if (!round) return fail(error, "拍摄轮次应是 1 到 99 的整数");
  *link = {*parameters.server, *parameters.order, *parameters.line, *round};
  return true;
}

std::string orderLineEventJson(const OrderLineLink& link) {
  Json json = Json::object();
  json.set("server", link.server);
  json.set("orderId", link.orderId);
  json.set("orderLineId", link.orderLineId);
  json.set("shootRound", link.shootRound);
  return json.dump();
}

}  // namespace lum::mac
