#pragma once

#include <string>
#include <thread>

namespace lum::server {

// The reply to a discovery query: {"hostname", "port", "ips": [{"ip"}...]}
// with the up, non-loopback IPv4 addresses of this machine.
std::string DiscoveryReply(const std::string& hostname, int httpPort);

// Answers the 12-byte UDP datagram "ZET-DISCOVER" with DiscoveryReply, on a
// thread of its own, and ignores every other datagram.
class DiscoveryResponder {
 public:
  DiscoveryResponder() = default;
  ~DiscoveryResponder() { Stop(); }
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds UDP `address`:`port` and starts answering; false with `error` set
  // when the socket cannot be bound. Call once.
  bool Start(const std::string& address, int port, std::string hostname, int httpPort, std::string* error);
  // Stops answering and joins the thread; nothing when not started.
  void Stop();

 private:
  void Answer() const;

  int socket_ = -1;
  int wake_ = -1;  // an eventfd that Stop() signals
  std::string hostname_;
  int httpPort_ = 0;
  std::thread thread_;
};

}  // namespace lum::server
