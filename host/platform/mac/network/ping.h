#pragma once

#include <string>
#include <string_view>

namespace lum::mac {

// The system's ping program (iputils): the first executable of a fixed list
// of absolute paths, looked up once; PATH is never searched.
const std::string& SystemPingProgram();

// Sends one echo request to `host` with `program` ("-c 1 -W 1 HOST": Linux
// counts the wait in seconds) and sets `reachable` when its output shows a
// reply, whatever its exit status. `host` is trimmed first; an empty host,
// one starting with "-" or holding a NUL byte, or one that is not UTF-8 is
// unreachable without starting anything. Fails only when the program cannot
// be started, with the system's text in `error`. Blocks until ping exits;
// any thread.
bool Ping(const std::string& program, std::string_view host, bool* reachable, std::string* error);

}  // namespace lum::mac
