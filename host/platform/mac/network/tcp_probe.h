#pragma once

#include <string>

namespace lum::mac {

// A blocking TCP socket connected within `limitMs` to `address`, a
// dotted-quad IPv4 text, on `port`, or -1. Nothing else is taken for an
// address and nothing is looked up: a name could wait on a name server, and
// other spellings of numbers ("0x7f000001", "0177.0.0.1") hide this
// machine. A port outside 1–65535 connects nowhere. The caller closes the
// socket. Any thread.
int ConnectTcp(const std::string& address, int port, int limitMs);

}  // namespace lum::mac
