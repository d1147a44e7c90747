// A link that opens an order line, timed from the start that carries it to
// the page being handed it ("链接已交给页面"; the page fills in and opens the
// line as it hears it): handed over the single-instance channel to an
// application already running (goal: within 300 ms), and given to a cold
// start (goal: within 2 s). A private session bus carries the channel.
// Prints the medians against the goals.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_timer.h"
#include "output_child.h"

namespace {

using Clock = std::chrono::steady_clock;
using lum::bench::OutputChild;

constexpr int kRuns = 5;
constexpr char kHandedToPage[] = "链接已交给页面";

std::string link(int round) {
  return "com.lumixi.selection://open?server=127.0.0.1:8080&order=DEMO-1001&line=L2&round=" +
         std::to_string(round);
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void require(bool reached, const OutputChild& child, const char* what) {
  if (reached) return;
  std::fprintf(stderr, "never %s:\n%s\n", what, child.output().c_str());
  std::exit(1);
}

// A session bus of the benchmark's own; its address is exported.
void useOwnSessionBus(OutputChild& daemon) {
  require(daemon.waitFor("\n"), daemon, "got a session bus");
  const std::string address = daemon.output().substr(0, daemon.output().find('\n'));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

std::vector<double> coldStarts() {
  std::vector<double> times;
  for (int i = 1; i <= kRuns; ++i) {
    const auto start = Clock::now();
    OutputChild app({LUM_SELECTION_BINARY, link(i)});
    require(app.waitFor(kHandedToPage), app, "handed the link to the page");
    times.push_back(millisecondsSince(start));
  }
  return times;
}

std::vector<double> intoRunningApplication() {
  OutputChild running({LUM_SELECTION_BINARY});
  require(running.waitFor("页面已加载"), running, "loaded the page");
  std::vector<double> times;
  // The first waits for the page to be ready and is not counted.
  for (int i = 0; i <= kRuns; ++i) {
    const auto start = Clock::now();
    const OutputChild second({LUM_SELECTION_BINARY, link(i + 1)});
    require(running.waitFor(kHandedToPage, i + 1), running, "handed the link to the page");
    if (i > 0) times.push_back(millisecondsSince(start));
  }
  return times;
}

}  // namespace

int main() {
  setenv("G_MESSAGES_DEBUG", "lum-selection", 1);
  // As the desktop entry starts it, so that it does not start itself again.
  setenv("GLIBC_TUNABLES", LUM_MALLOC_TUNABLE, 0);
  OutputChild daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
  useOwnSessionBus(daemon);
  const double warm = lum::bench::median(intoRunningApplication());
  const double cold = lum::bench::median(coldStarts());
  std::printf("link into the running application to the page: %.0f ms (goal <= 300 ms)\n", warm);
  std::printf("cold start with a link to the page:            %.0f ms (goal <= 2000 ms)\n", cold);
  return 0;
}
