#pragma once

#include "json.h"

namespace lum::mac {

// Sends the discovery query to the broadcast address of every
// broadcast-capable interface and to 255.255.255.255, then for `windowMs`
// keeps one "broadcast" row per replying server, in the order the replies
// arrive: the first usable address of the reply (its sender, then its `ips`;
// dotted-quad texts of other machines only, see IsUnusableHostAddress) that
// accepts a TCP connection on the reply's port. Replies repeating a hostname
// or an address already kept are dropped. Never fails, never looks a name
// up, and ends within `windowMs`. Any thread.
Json::Array QueryByBroadcast(int windowMs);

}  // namespace lum::mac
