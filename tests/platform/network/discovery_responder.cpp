/*
 * Answers discovery queries with canned UDP datagrams from a background thread. The constructor
 * opens the sockets inside the namespace and then starts the thread, which needs only those
 * descriptors and so never enters the namespace itself.
 */
#include "discovery_responder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include "namespace_lan.h"

namespace lum::test {
namespace {

constexpr int kDiscoveryPort = 18766;

}  // namespace

DiscoveryResponder::DiscoveryResponder(const std::string& namespaceName, Options options)
    : options_(std::move(options)) {
  std::string why;
  EXPECT_TRUE(runInNamespace(
      namespaceName,
      [&] {
        listener_ = bindUdp("0.0.0.0", kDiscoveryPort);
        if (!options_.source.empty()) sender_ = bindUdp(options_.source, 0);
      },
      &why))
      << why;
  EXPECT_TRUE(listener_.valid()) << "no discovery port in " << namespaceName;
  EXPECT_TRUE(options_.source.empty() || sender_.valid()) << options_.source << " is not in " << namespaceName;
  thread_ = std::thread([this] { Serve(); });
}

DiscoveryResponder::~DiscoveryResponder() {
  stop_ = true;
  thread_.join();
}

void DiscoveryResponder::Serve() {
  const int replyFd = sender_.valid() ? sender_.get() : listener_.get();
  pollfd wait{listener_.get(), POLLIN, 0};
  while (!stop_) {
    // The 20 ms limit bounds how long an idle loop takes to see stop_, and so how long the
    // destructor's join waits.
    if (poll(&wait, 1, 20) != 1) continue;
    char query[64];
    sockaddr_in client{};
    socklen_t size = sizeof client;
    const ssize_t n = recvfrom(listener_.get(), query, sizeof query, 0, reinterpret_cast<sockaddr*>(&client), &size);
    // The buffer exceeds the 12-byte query, so a longer datagram gives n above 12 instead of being
    // cut to a match.
    if (n != 12 || std::string_view(query, 12) != "ZET-DISCOVER") continue;
    std::this_thread::sleep_for(options_.delay);
    for (const std::string& reply : options_.replies) {
      sendto(replyFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client), size);
    }
  }
}

}  // namespace lum::test
