#pragma once

namespace lum::test {

// A loopback port of `socketType` (SOCK_STREAM or SOCK_DGRAM) that nothing
// listens on: the system picks a free one, which is released at once.
int unusedLoopbackPort(int socketType);

}  // namespace lum::test
