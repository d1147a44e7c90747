#pragma once

namespace lum {
class CommandDispatcher;
}

namespace lum::mac {

// Registers test_host_reachable, discover_photo_server and
// get_photo_client_identity. The handlers keep no state, block their thread
// until done and run on any thread, several at once.
void RegisterNetwork(CommandDispatcher& dispatcher);

}  // namespace lum::mac
