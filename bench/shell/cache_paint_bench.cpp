// The real application caching an order line of 2,000 photos across the LAN
// of the LAN benchmarks (bench/platform/bench_lan.h: network namespaces made
// for the run, 300 Mbit/s and 3 ms each way; root only, skipped elsewhere):
// the time from pressing 缓存到本机 to the line's first 25 thumbnails painted
// in the page's grid. Goal: at most 1.5 s.
//
// lum-selection runs in the client's namespace, driven through WebDriver by
// cache_paint_driver.py, which times each round inside the page. In
// alternating rounds against the network's floor for the same screen:
// `curl` fetching the manifest, then the first 25 thumbnails four at a
// time, as the cache task does. Needs Xvfb, WebKitWebDriver and
// python3-selenium.
//   shell_cache_paint_bench [rounds]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_lan.h"
#include "command_timer.h"
#include "json.h"
#include "namespace_lan.h"
#include "photo_server_urls.h"
#include "rounds.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using lum::Json;
using lum::UniqueFd;
using lum::bench::BenchLan;
using lum::bench::Contender;
using lum::bench::Sample;

constexpr int kWatched = 25;
// A studio's screen, whose grid's first screen holds the 25 and more; at
// 1280x800 it holds fewer.
constexpr char kScreen[] = "1920x1080x24";
constexpr double kGoalSeconds = 1.5;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "shell_cache_paint_bench: %s\n", message.c_str());
  std::exit(1);
}

// cache_paint_driver.py as a child process on an X display of its own: a
// line "round" in, one line of JSON out per round. The display's server
// runs in the client's namespace too, where the application finds it by
// its abstract socket: the socket file in /tmp may be another display's of
// the same number, started in another namespace.
class PageDriver {
 public:
  explicit PageDriver(const std::string& serverUrl) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
    const std::vector<std::string> args{LUM_WITH_XVFB, "/usr/bin/python3", LUM_CACHE_PAINT_DRIVER,
                                        "--app", LUM_SELECTION_BINARY, "--server-url", serverUrl,
                                        "--order", lum::bench::kLanOrderId, "--line", lum::bench::kLanLineId,
                                        "--watched", std::to_string(kWatched)};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("LUM_XVFB_SCREEN", kScreen, 1);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    commands_.reset(in[1]);
    answers_ = fdopen(out[0], "r");
    if (ReadLine() != "READY") die("the page driver did not start");
  }
  ~PageDriver() {
    commands_.reset();
    int status = 0;
    waitpid(pid_, &status, 0);
    std::fclose(answers_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the page driver failed");
  }
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;

  // One round's figures (see cache_paint_driver.py).
  Json Round() {
    constexpr std::string_view kCommand = "round\n";
    if (write(commands_.get(), kCommand.data(), kCommand.size()) != static_cast<ssize_t>(kCommand.size())) {
      die("the page driver has gone");
    }
    const std::string line = ReadLine();
    std::string error;
    Json figures = Json::parse(line, &error);
    if (!error.empty()) die("the page driver said " + line);
    return figures;
  }

 private:
  std::string ReadLine() {
    std::string line;
    for (int c; (c = std::fgetc(answers_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }

  pid_t pid_ = -1;
  UniqueFd commands_;
  FILE* answers_ = nullptr;
};

// curl: the manifest, then the first thumbnails four at a time on kept
// connections. A shell's CPU time counts its children's.
std::vector<std::string> curlFloor(const BenchLan& lan) {
  const fs::path config = lan.dir() / "first-screen.curl";
  std::ofstream text(config);
  for (int i = 0; i < kWatched; ++i) {
    text << "url = \"" << lum::photoFileUrl(lan.baseUrl(), lan.photoIds()[static_cast<std::size_t>(i)], "thumb")
         << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string manifest = lum::photoManifestUrl(lan.baseUrl(), lum::bench::kLanOrderId, lum::bench::kLanLineId);
  // curl 7.88 draws its parallel progress meter even when silenced: its
  // messages go to a file, shown when it fails.
  return {"/bin/sh", "-c",
          R"({ curl --fail --silent --show-error -o /dev/null "$0" &&
               curl --parallel --parallel-max 4 --fail --silent --show-error --config "$1"; } 2>"$2" ||
             { cat "$2" >&2; exit 1; })",
          manifest, config.string(), (lan.dir() / "curl.err").string()};
}

// "median X ms (low-high)" of `values`.
std::string spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.0f ms (%.0f-%.0f)", lum::bench::median(values), values.front(),
                values.back());
  return text;
}

// The machine's load: the run queue's average over the last minute.
std::string loadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string minute;
  loadavg >> minute;
  return minute;
}

std::vector<double> figure(const std::vector<Json>& rounds, const char* name) {
  std::vector<double> values;
  for (const Json& round : rounds) values.push_back(round[name].asDouble());
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> relayStatus = lum::bench::runRelayIfAsked(argc, argv)) return *relayStatus;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string why;
  const std::unique_ptr<BenchLan> lan = BenchLan::Create("shell_cache_paint_bench", &why);
  if (!lan) {
    std::printf("shell_cache_paint_bench: skipped: %s\n", why.c_str());
    return 0;
  }
  const auto inClient = lum::test::EnteredNamespace::Enter(lan->clientNamespace(), &why);
  if (!inClient) die(why);

  const std::string loadBefore = loadAverage();
  std::vector<Json> pageRounds;
  std::vector<Contender> contenders;
  {
    PageDriver page(lan->baseUrl());
    contenders = {
        {[&] {
           pageRounds.push_back(page.Round());
           return Sample{pageRounds.back()["paintedMs"].asDouble() / 1000, 0};
         },
         {}},
        {[floor = curlFloor(*lan)] { return lum::bench::timeCommand(floor); }, {}},
    };
    lum::bench::runRounds(rounds, contenders);
  }

  const std::vector<double> painted = figure(pageRounds, "paintedMs");
  std::vector<double> floor;
  for (const Sample& sample : contenders[1].samples) floor.push_back(sample.wall * 1000);
  const double worst = *std::max_element(painted.begin(), painted.end());
  std::printf("shell_cache_paint_bench: lum-selection in %s, the photo server behind the relay in %s (%d rounds)\n",
              lum::bench::kLanClientAddress, lum::bench::kLanServerAddress, rounds);
  std::printf("  缓存到本机 to the first %d thumbnails painted: %s\n", kWatched, spread(painted).c_str());
  std::printf("    to the task event of the %dth thumbnail in the page %s, to the %d loaded in the grid %s\n", kWatched,
              spread(figure(pageRounds, "arrivedMs")).c_str(), kWatched, spread(figure(pageRounds, "loadedMs")).c_str());
  std::printf("    on screen of the %d, the fewest in a round: %d; CPU time of the application's processes (its own, web, network) "
              "meanwhile %s\n",
              kWatched, static_cast<int>(std::ranges::min(figure(pageRounds, "onScreen"))),
              spread(figure(pageRounds, "cpuMs")).c_str());
  std::printf("  the network's floor, curl: the manifest, then %d thumbnails 4 at a time: %s\n", kWatched,
              spread(floor).c_str());
  std::printf("  ratio to the goal of %.1f s: median %.2f, worst %.2f (goal <= 1.00)\n", kGoalSeconds,
              lum::bench::median(painted) / 1000 / kGoalSeconds, worst / 1000 / kGoalSeconds);
  std::printf("  the machine's load average: %s before the rounds, %s after (on %u CPUs)\n", loadBefore.c_str(),
              loadAverage().c_str(), std::thread::hardware_concurrency());
  return 0;
}
