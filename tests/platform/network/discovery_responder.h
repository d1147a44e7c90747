#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace lum::test {

// A made-up photo server's discovery listener inside a namespace of the
// test's LAN, for replies the real server never sends: each query on the
// discovery port is answered with every datagram of `replies`, after
// `delay`, from `source` (an address of that namespace; when empty, the
// system picks it).
class DiscoveryResponder {
 public:
  struct Options {
    std::vector<std::string> replies;
    std::chrono::milliseconds delay{0};
    std::string source;
  };

  DiscoveryResponder(const std::string& namespaceName, Options options);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

 private:
  void Serve();

  Options options_;
  UniqueFd listener_;
  UniqueFd sender_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lum::test
