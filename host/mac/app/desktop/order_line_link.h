#pragma once

#include <string>
#include <string_view>

namespace lum::mac {

// The application's own URL scheme, named after its application id (the
// reverse-domain form private schemes use). A link that opens an order line:
//   com.lumixi.selection://open?server=HOST:PORT&order=ORDER&line=LINE[&round=N]
inline constexpr char kOrderLineScheme[] = "com.lumixi.selection";
// The event that tells the page to open an order line (orderLineEventJson).
inline constexpr char kOpenOrderLineEvent[] = "open-order-line";

// An order line a link names, every part checked.
struct OrderLineLink {
  std::string server;  // "host:port", an IPv6 host in brackets
  std::string orderId;
  std::string orderLineId;
  int shootRound = 1;
};

// True when `argument` is written in the application's scheme (any case),
// well-formed or not: a start hands it over as a link, never as an option.
bool isOrderLineLinkArgument(std::string_view argument);

// Reads a link. Refused, with a message for the person: another scheme or
// anything but "//open"; a fragment, user name or missing, repeated, empty
// or unknown parameter; a server that is not a host name, IPv4 or bracketed
// IPv6 address with a port from 1 to 65535; an order or line id that is
// empty, longer than 64 bytes, or holds anything but ASCII letters, digits,
// "-", "_" and "." (a letter or digit first); a round that is not a whole
// number from 1 to 99 (1 when absent). Percent escapes are decoded once
// before the checks. On failure answers false and sets `error`.
bool parseOrderLineLink(std::string_view text, OrderLineLink* link, std::string* error);

// The payload of kOpenOrderLineEvent:
// {"server":...,"orderId":...,"orderLineId":...,"shootRound":N}.
std::string orderLineEventJson(const OrderLineLink& link);

}  // namespace lum::mac
