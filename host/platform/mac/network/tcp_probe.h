#pragma once

#include <string>

namespace lum::mac {

// A blocking TCP socket connected to `host` (a name or an address of any
// family) on `port`, or -1. Each resolved address gets `limitMs` to connect;
// a port outside 1–65535 connects nowhere. The caller closes the socket. Any
// thread.
int ConnectTcp(const std::string& host, int port, int limitMs);

// True when `host`:`port` answers "GET /api/health" within `limitMs` (to
// connect, then again to send and to receive) with a status line carrying
// status 200. Any thread.
bool HttpHealthOk(const std::string& host, int port, int limitMs);

}  // namespace lum::mac
