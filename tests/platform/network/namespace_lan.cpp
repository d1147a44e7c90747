/*
 * Builds throwaway LANs out of Linux network namespaces by running the ip program, and lets a
 * thread work inside one of them. Create makes the switch namespace with its bridge, AddMachine
 * cables further namespaces to it, and the destructor deletes what namespaces_ lists. Entering a
 * namespace moves the calling thread only, so sockets and programs must be started on that same
 * thread to land there.
 */
#include "namespace_lan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "program_run.h"
#include "temp_dir.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;

constexpr char kLanPrefix[] = "lumlan";
constexpr char kSwitchSuffix[] = "sw";
constexpr char kNamespaceDir[] = "/run/netns";

// iproute2's ip: sbin is not always on a test's PATH.
const std::string& IpProgram() {
  // Searched on the first call only; an empty result means that none of the four paths is
  // executable, which Create reports as its failure.
  static const std::string program = [] {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      if (access(path, X_OK) == 0) return std::string(path);
    }
    return std::string();
  }();
  return program;
}

// Runs ip with `args`; false with the command and its message in `why`.
bool Ip(const std::vector<std::string>& args, std::string* why) {
  const ProgramOutcome outcome = runProgram(IpProgram(), args);
  if (outcome.status == 0) return true;
  std::string command = IpProgram();
  for (const std::string& arg : args) command += " " + arg;
  *why = command + " failed: " + outcome.err;
  return false;
}

// "lumlan<pid>-<lan>-<machine>": the pid of the process that made it.
bool MadeByADeadProcess(const std::string& name) {
  if (!name.starts_with(kLanPrefix)) return false;
  // atoi stops at the first non-digit: "lumlan4321-0-sw" gives 4321. No digits give 0, which must
  // not reach kill, where 0 means the caller's process group.
  const pid_t pid = std::atoi(name.c_str() + std::strlen(kLanPrefix));
  // Signal 0 delivers nothing and only tests for existence. Only ESRCH counts as dead, as EPERM
  // would mean a living process of another user.
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

void DeleteAbandonedLans() {
  std::error_code error;
  // With the error_code, a directory that does not exist yet gives an empty loop instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(kNamespaceDir, error)) {
    const std::string name = entry.path().filename().string();
    std::string ignored;
    // A failed deletion is dropped, since a parallel run may have removed the same namespace
    // first.
    if (MadeByADeadProcess(name)) Ip({"netns", "del", name}, &ignored);
  }
}

}  // namespace

std::unique_ptr<NamespaceLan> NamespaceLan::Create(std::string* why) {
  if (geteuid() != 0) {
    *why = "network namespaces need root";
    return nullptr;
  }
  if (IpProgram().empty()) {
    *why = "iproute2's ip is not installed";
    return nullptr;
  }
  DeleteAbandonedLans();
  // Tells apart the LANs of one process: "lumlan4321-0-", then "lumlan4321-1-".
  static std::atomic<int> lans{0};
  const std::string prefix = kLanPrefix + std::to_string(getpid()) + "-" + std::to_string(lans++) + "-";
  std::unique_ptr<NamespaceLan> lan(new NamespaceLan(prefix));
  const std::string switchName = prefix + kSwitchSuffix;
  if (!Ip({"netns", "add", switchName}, why)) return nullptr;
  // Recorded as soon as it exists, so that a failure below deletes it through the destructor of
  // `lan`.
  lan->namespaces_.push_back(switchName);
  if (!lan->IpIn(switchName, {"link", "add", "br0", "type", "bridge"}, why) ||
      !lan->IpIn(switchName, {"link", "set", "br0", "up"}, why)) {
    return nullptr;
  }
  return lan;
}

NamespaceLan::~NamespaceLan() {
  // Newest first, so the machines go before the switch they are cabled to. A failure is printed
  // and the rest are still deleted.
  for (auto name = namespaces_.rbegin(); name != namespaces_.rend(); ++name) {
    std::string why;
    if (!Ip({"netns", "del", *name}, &why)) std::fprintf(stderr, "%s\n", why.c_str());
  }
}

std::string NamespaceLan::AddMachine(const std::vector<std::string>& addresses, std::string* why) {
  // The switch is entry 0, so the first machine gets index 1 and its cable is "p1" in the switch's
  // namespace.
  const std::string index = std::to_string(namespaces_.size());
  const std::string name = prefix_ + index;
  const std::string switchName = prefix_ + kSwitchSuffix;
  const std::string cable = "p" + index;
  if (!Ip({"netns", "add", name}, why)) return {};
  namespaces_.push_back(name);
  // The chain stops at the first failure, which keeps that command's message in `why`. Each end of
  // the veth pair is created directly in its own namespace, so neither shows up in the caller's.
  bool made = IpIn(name, {"link", "set", "lo", "up"}, why) &&
              Ip({"link", "add", "eth0", "netns", name, "type", "veth", "peer", "name", cable, "netns", switchName},
                 why) &&
              IpIn(switchName, {"link", "set", cable, "master", "br0", "up"}, why);
  for (const std::string& address : addresses) {
    made = made && IpIn(name, {"addr", "add", address, "brd", "+", "dev", "eth0"}, why);
  }
  made = made && IpIn(name, {"link", "set", "eth0", "up"}, why);
  return made ? name : std::string();
}

bool NamespaceLan::IpIn(const std::string& name, const std::vector<std::string>& args, std::string* why) const {
  std::vector<std::string> all{"-n", name};
  all.insert(all.end(), args.begin(), args.end());
  return Ip(all, why);
}

std::unique_ptr<EnteredNamespace> EnteredNamespace::Enter(const std::string& name, std::string* why) {
  // thread-self, not self: threads of one process can be in different namespaces, and the way back
  // must be this thread's own.
  UniqueFd home(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  const UniqueFd target(open((std::string(kNamespaceDir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!home.valid() || !target.valid() || setns(target.get(), CLONE_NEWNET) != 0) {
    *why = "cannot enter namespace " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<EnteredNamespace>(new EnteredNamespace(std::move(home)));
}

// Carrying on in the wrong namespace could reach the machine's network.
EnteredNamespace::~EnteredNamespace() {
  if (setns(home_.get(), CLONE_NEWNET) != 0) std::abort();
}

bool runInNamespace(const std::string& name, const std::function<void()>& work, std::string* why) {
  const auto inside = EnteredNamespace::Enter(name, why);
  if (!inside) return false;
  work();
  return true;
}

bool runWithResolvConf(const std::string& resolvConf, const std::function<void()>& work, std::string* why) {
  const TempDir dir;
  const fs::path file = dir.writeFile("resolv.conf", resolvConf);
  bool ran = false;
  // The namespace, and the mount in it, end with the thread.
  std::thread([&] {
    // The mount tree is made private first; if it stayed shared, the bind mount would spread to
    // the namespace it was copied from and change the machine's own resolv.conf.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      *why = std::string("cannot show a resolv.conf of our own: ") + std::strerror(errno);
      return;
    }
    work();
    ran = true;
  }).join();
  return ran;
}

UniqueFd bindUdp(const std::string& address, int port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return UniqueFd();
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
  return socket;
}

UniqueFd listenTcp(const std::string& address, int* port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(*port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return UniqueFd();
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // Lets a fixed port be bound again while connections of an earlier listener linger in TIME_WAIT.
  setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t size = sizeof local;
  // getsockname reads back the port the kernel chose when 0 was asked for; on failure *port keeps
  // its value.
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&local), size) != 0 || listen(socket.get(), 64) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return UniqueFd();
  }
  *port = ntohs(local.sin_port);
  return socket;
}

}  // namespace lum::test
