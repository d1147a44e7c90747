// lum-photo-server: the stand-in for the studio's photo server and the order
// service's sync endpoint, for tests, demos and trying the product offline.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "demo_tree.h"
#include "discovery.h"
#include "imageio/vips_support.h"
#include "photo_server.h"

namespace {

using lum::server::ServerOptions;

constexpr char kUsage[] =
    "usage: lum-photo-server --photos DIR [--host ADDR] [--port N] [--token T] [--sync-log FILE]\n"
    "                        [--discovery-port N] [--hostname NAME] [--control]\n"
    "       lum-photo-server --make-demo DIR\n";

struct Option {
  std::string_view name;
  std::variant<std::string ServerOptions::*, int ServerOptions::*, bool ServerOptions::*> member;
};

constexpr Option kOptions[] = {
    {"--photos", &ServerOptions::photos},
    {"--host", &ServerOptions::host},
    {"--port", &ServerOptions::port},
    {"--token", &ServerOptions::token},
    {"--sync-log", &ServerOptions::syncLog},
    {"--discovery-port", &ServerOptions::discoveryPort},
    {"--hostname", &ServerOptions::hostname},
    {"--control", &ServerOptions::control},
};

bool ParsePort(std::string_view text, int* port) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  *port = value;
  return true;
}

// Later options override earlier ones, so a wrapper's defaults can be given
// first. False for anything not in kOptions, a missing or empty value, a bad
// port or a missing --photos.
bool ParseOptions(int argc, char** argv, ServerOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [name](const Option& o) { return o.name == name; });
    if (option == std::end(kOptions)) return false;
    if (const auto flag = std::get_if<bool ServerOptions::*>(&option->member)) {
      options->**flag = true;
      continue;
    }
    if (++i == argc || argv[i][0] == '\0') return false;
    if (const auto text = std::get_if<std::string ServerOptions::*>(&option->member)) {
      options->**text = argv[i];
    } else if (!ParsePort(argv[i], &(options->*std::get<int ServerOptions::*>(option->member)))) {
      return false;
    }
  }
  return !options->photos.empty();
}

std::string SystemHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "lum-photo-server";
  return name;
}

// Discovery queries arrive as broadcasts, which only a socket bound to the
// wildcard address receives; a server that serves loopback alone answers
// loopback queries alone.
std::string DiscoveryAddress(const std::string& host) {
  in_addr address{};
  const bool loopback = host == "localhost" ||
                        (inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127);
  return loopback ? "127.0.0.1" : "0.0.0.0";
}

int Fail(const std::string& message) {
  std::cerr << "lum-photo-server: " << message << '\n';
  return 1;
}

int MakeDemo(const std::string& dir) {
  if (!lum::mac::StartVips()) return Fail("无法启动 libvips");
  std::string error;
  if (!lum::server::WriteDemoTree(dir, std::cout, &error)) return Fail(error);
  std::cout << "演示照片目录已写好；启动：lum-photo-server --photos " << dir << '\n';
  return 0;
}

// Waits for SIGTERM or SIGINT (blocked in every thread, taken here) or for
// the server to end on its own; true for a signal.
bool WaitForStopSignal(const sigset_t& signals, const std::atomic<bool>& ended) {
  const timespec poll{0, 200'000'000};
  while (!ended) {
    if (sigtimedwait(&signals, nullptr, &poll) > 0) return true;
  }
  return false;
}

int Serve(ServerOptions options, const sigset_t& stopSignals) {
  if (!lum::mac::StartVips()) return Fail("无法启动 libvips");
  if (options.hostname.empty()) options.hostname = SystemHostName();
  std::string error;
  const std::unique_ptr<lum::server::PhotoServer> server = lum::server::PhotoServer::Create(options, &error);
  if (!server) return Fail(error);
  const int port = server->Bind(&error);
  if (port < 0) return Fail(error);
  lum::server::DiscoveryResponder discovery;
  if (options.discoveryPort != 0 &&
      !discovery.Start(DiscoveryAddress(options.host), options.discoveryPort, options.hostname, port, &error)) {
    return Fail(error);
  }
  std::atomic<bool> ended{false};
  std::thread serving([&] {
    if (!server->Serve()) std::cerr << "lum-photo-server: HTTP 服务未能启动\n";
    ended = true;
  });
  while (!server->IsServing() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!ended) {
    std::printf("READY %d\n", port);
    std::fflush(stdout);
  }
  const bool signalled = WaitForStopSignal(stopSignals, ended);
  discovery.Stop();
  server->Stop();
  serving.join();
  return signalled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals wait for sigtimedwait in the main thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-body must not end the server.
  signal(SIGPIPE, SIG_IGN);

  if (argc == 3 && std::string_view(argv[1]) == "--make-demo") return MakeDemo(argv[2]);
  ServerOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 2;
  }
  return Serve(options, stopSignals);
}
