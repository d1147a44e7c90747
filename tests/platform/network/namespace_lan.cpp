#include "namespace_lan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;

constexpr char kLanPrefix[] = "lumlan";
constexpr char kSwitchSuffix[] = "sw";
constexpr char kNamespaceDir[] = "/run/netns";

// iproute2's ip: sbin is not always on a test's PATH.
const std::string& IpProgram() {
  static const std::string program = [] {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      if (access(path, X_OK) == 0) return std::string(path);
    }
    return std::string();
  }();
  return program;
}

// "lumlan<pid>-<lan>-<machine>": the pid of the process that made it.
bool MadeByADeadProcess(const std::string& name) {
  if (!name.starts_with(kLanPrefix)) return false;
  const pid_t pid = std::atoi(name.c_str() + std::strlen(kLanPrefix));
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

void DeleteAbandonedLans() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kNamespaceDir, error)) {
    const std::string name = entry.path().filename().string();
    if (MadeByADeadProcess(name)) runProgram({IpProgram(), "netns", "del", name});
  }
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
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
  static std::atomic<int> lans{0};
  const std::string prefix = kLanPrefix + std::to_string(getpid()) + "-" + std::to_string(lans++) + "-";
  std::unique_ptr<NamespaceLan> lan(new NamespaceLan(prefix));
  const std::string switchName = prefix + kSwitchSuffix;
  if (!lan->Ip({"netns", "add", switchName}, why)) return nullptr;
  lan->namespaces_.push_back(switchName);
  if (!lan->Ip({"-n", switchName, "link", "add", "br0", "type", "bridge"}, why) ||
      !lan->Ip({"-n", switchName, "link", "set", "br0", "up"}, why)) {
    return nullptr;
  }
  return lan;
}

NamespaceLan::~NamespaceLan() {
  for (auto name = namespaces_.rbegin(); name != namespaces_.rend(); ++name) {
    std::string why;
    if (!Ip({"netns", "del", *name}, &why)) ADD_FAILURE() << why;
  }
}

std::string NamespaceLan::AddMachine(const std::vector<std::string>& addresses,
                                     const std::vector<std::string>& routes) {
  const std::string index = std::to_string(namespaces_.size());
  const std::string name = prefix_ + index;
  const std::string switchName = prefix_ + kSwitchSuffix;
  const std::string cable = "p" + index;
  std::string why;
  if (!Ip({"netns", "add", name}, &why)) {
    ADD_FAILURE() << why;
    return name;
  }
  namespaces_.push_back(name);
  bool made = Ip({"-n", name, "link", "set", "lo", "up"}, &why) &&
              Ip({"link", "add", "eth0", "netns", name, "type", "veth", "peer", "name", cable, "netns", switchName},
                 &why) &&
              Ip({"-n", switchName, "link", "set", cable, "master", "br0", "up"}, &why);
  for (const std::string& address : addresses) {
    made = made && Ip({"-n", name, "addr", "add", address, "brd", "+", "dev", "eth0"}, &why);
  }
  made = made && Ip({"-n", name, "link", "set", "eth0", "up"}, &why);
  for (const std::string& route : routes) {
    std::vector<std::string> args{"-n", name, "route", "add"};
    for (std::string& word : Words(route)) args.push_back(std::move(word));
    made = made && Ip(args, &why);
  }
  if (!made) ADD_FAILURE() << why;
  return name;
}

void NamespaceLan::IpIn(const std::string& name, const std::vector<std::string>& args) const {
  std::vector<std::string> all{"-n", name};
  all.insert(all.end(), args.begin(), args.end());
  std::string why;
  if (!Ip(all, &why)) ADD_FAILURE() << why;
}

bool NamespaceLan::Ip(const std::vector<std::string>& args, std::string* why) const {
  std::vector<std::string> argv{IpProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramOutcome outcome = runProgram(argv);
  if (outcome.status == 0) return true;
  std::string command;
  for (const std::string& arg : argv) command += arg + " ";
  *why = command + "failed: " + outcome.err;
  return false;
}

std::vector<std::string> inNamespace(const std::string& name, const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped{IpProgram(), "netns", "exec", name};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

void runInNamespace(const std::string& name, const std::function<void()>& work) {
  std::string why;
  std::thread([&] {
    const mac::UniqueFd target(open((std::string(kNamespaceDir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!target.valid() || setns(target.get(), CLONE_NEWNET) != 0) {
      why = std::strerror(errno);
      return;
    }
    work();
  }).join();
  if (!why.empty()) ADD_FAILURE() << "cannot enter namespace " << name << ": " << why;
}

mac::UniqueFd listenTcp(const std::string& address, int* port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(*port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return mac::UniqueFd();
  mac::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t size = sizeof local;
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&local), size) != 0 || listen(socket.get(), 64) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return mac::UniqueFd();
  }
  *port = ntohs(local.sin_port);
  return socket;
}

mac::UniqueFd listenTcpIn(const std::string& name, const std::string& address, int port) {
  mac::UniqueFd socket;
  runInNamespace(name, [&] { socket = listenTcp(address, &port); });
  EXPECT_TRUE(socket.valid()) << "cannot listen on " << address << ":" << port << " in " << name;
  return socket;
}

}  // namespace lum::test
