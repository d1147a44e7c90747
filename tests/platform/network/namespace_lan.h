#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace lum::test {

// One LAN of our own for a test or a benchmark: a "switch" network namespace
// holding a bridge, and machines, each a namespace with loopback up and an
// interface "eth0" cabled to the bridge. Nothing is connected to the
// machine's own network. Names carry this process's id, so parallel runs
// never meet; destroying the LAN deletes every namespace it made, and a LAN
// left behind by a process that died is deleted by the next one.
class NamespaceLan {
 public:
  // Null when namespaces cannot be made here; `why` says why.
  static std::unique_ptr<NamespaceLan> Create(std::string* why);
  ~NamespaceLan();
  NamespaceLan(const NamespaceLan&) = delete;
  NamespaceLan& operator=(const NamespaceLan&) = delete;

  // A new machine on the LAN with `addresses` ("10.77.0.2/24", with the
  // subnet's broadcast address as a DHCP client would set it) on eth0;
  // answers its namespace's name, or "" with the reason in `why`.
  std::string AddMachine(const std::vector<std::string>& addresses, std::string* why);

  // Runs "ip -n `name` `args`…"; false with the reason in `why`.
  bool IpIn(const std::string& name, const std::vector<std::string>& args, std::string* why) const;

 private:
  explicit NamespaceLan(std::string prefix) : prefix_(std::move(prefix)) {}

  std::string prefix_;
  std::vector<std::string> namespaces_;
};

// Moves the calling thread into network namespace `name` until destroyed,
// then back to the one it came from: sockets it opens and programs it starts
// meanwhile stay in `name`.
class EnteredNamespace {
 public:
  // Null, with the reason in `why`, when the thread cannot enter.
  static std::unique_ptr<EnteredNamespace> Enter(const std::string& name, std::string* why);
  ~EnteredNamespace();
  EnteredNamespace(const EnteredNamespace&) = delete;
  EnteredNamespace& operator=(const EnteredNamespace&) = delete;

 private:
  explicit EnteredNamespace(UniqueFd home) : home_(std::move(home)) {}
  UniqueFd home_;
};

// Runs `work` inside namespace `name` on the calling thread. False, with the
// reason in `why`, when the thread cannot enter; `work` has not run then.
bool runInNamespace(const std::string& name, const std::function<void()>& work, std::string* why);

// Runs `work` on a thread of its own whose mount namespace shows a file
// holding `resolvConf` as /etc/resolv.conf, so that programs started there
// ask the name servers it lists. False, with the reason in `why`, when the
// file cannot be put there; `work` has not run then.
bool runWithResolvConf(const std::string& resolvConf, const std::function<void()>& work, std::string* why);

// A UDP socket bound to `address`:`port` in the current thread's namespace;
// invalid on failure.
UniqueFd bindUdp(const std::string& address, int port);

// A TCP socket listening on `address` in the current thread's namespace;
// `port` 0 takes a free one and is written back. Invalid on failure.
UniqueFd listenTcp(const std::string& address, int* port);

}  // namespace lum::test
