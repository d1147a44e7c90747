// Caching an order line of 2,000 photos (previews of about 300 KB,
// thumbnails of about 20 KB) from lum-photo-server across a LAN of two
// network namespaces made for the run (root only; skipped elsewhere): a
// 300 Mbit/s token bucket on each side's cable and 3 ms each way added by a
// relay in front of the server. In alternating rounds:
// 1. the cache task (four lanes, run in this process on a task runtime of its
//    own) against `curl --parallel --parallel-max 4` fetching the same 4,000
//    URLs into files (goal: at most 1.1x the wall time), and the task with
//    one lane beside it;
// 2. caching the unchanged line again with "onlyChanged" against the full
//    cache (goal: at most 0.05x);
// 3. the time from the start to the 25th thumbnail landed, from the task
//    events;
// 4. the peak memory a full cache adds to this process (goal: at most 30 MB).
//   lan_cache_bench [rounds]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_host.h"
#include "bench_lan.h"
#include "cache.h"
#include "command_dispatcher.h"
#include "command_timer.h"
#include "event_sink.h"
#include "json.h"
#include "namespace_lan.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "task_runtime/task_runtime.h"
#include "rounds.h"
#include "task_event.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lum::Json;
using lum::UniqueFd;
using lum::bench::BenchLan;
using lum::bench::Contender;
using lum::bench::kLanClientAddress;
using lum::bench::kLanLineId;
using lum::bench::kLanOneWayDelay;
using lum::bench::kLanOrderId;
using lum::bench::kLanPhotos;
using lum::bench::kLanRateMbit;
using lum::bench::kLanServerAddress;
using lum::bench::Relay;
using lum::bench::Sample;

constexpr std::size_t kThumbsWatched = 25;
// Far beyond any run; reaching it means the benchmark is stuck.
constexpr auto kRunLimit = std::chrono::minutes(10);

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "lan_cache_bench: %s\n", message.c_str());
  std::exit(1);
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---------------------------------------------------------------------------
// Checking the relay: a bare request, timed on the client's side.

// GET /api/health on `fd`, read to the end of its body; false on failure.
bool healthExchange(int fd) {
  static const std::string request = std::string("GET /api/health HTTP/1.1\r\nHost: ") + kLanServerAddress + "\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::string in;
  std::size_t headerEnd = std::string::npos;
  std::size_t total = std::string::npos;
  char buffer[4096];
  while (total == std::string::npos || in.size() < total) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(got));
    if (headerEnd != std::string::npos || (headerEnd = in.find("\r\n\r\n")) == std::string::npos) continue;
    std::string header = in.substr(0, headerEnd);
    std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t length = header.find("content-length:");
    if (length == std::string::npos) return false;
    total = headerEnd + 4 + std::stoul(header.substr(length + 15));
  }
  return true;
}

struct RequestTimes {
  double freshMs = 0;  // connect, request and answer
  double keptMs = 0;   // request and answer on an open connection
};

RequestTimes timeBareRequests(const std::string& address, int port) {
  constexpr int kTries = 21;
  std::vector<double> fresh, kept;
  for (int i = 0; i < kTries; ++i) {
    const Clock::time_point start = Clock::now();
    const UniqueFd fd = lum::bench::connectTcp(address, port);
    if (!fd.valid() || !healthExchange(fd.get())) die("a bare request to " + address + " failed");
    fresh.push_back(millis(Clock::now() - start));
  }
  const UniqueFd fd = lum::bench::connectTcp(address, port);
  if (!fd.valid() || !healthExchange(fd.get())) die("a bare request to " + address + " failed");
  for (int i = 0; i < kTries; ++i) {
    const Clock::time_point start = Clock::now();
    if (!healthExchange(fd.get())) die("a bare request to " + address + " failed");
    kept.push_back(millis(Clock::now() - start));
  }
  return {lum::bench::median(fresh), lum::bench::median(kept)};
}

// curl's configuration: every thumbnail, then every preview, each into a
// file of its own, as the cache task fetches them.
fs::path writeCurlConfig(const std::string& baseUrl, const std::vector<std::string>& ids, const fs::path& dir,
                         const fs::path& out) {
  const fs::path config = dir / "curl.config";
  std::ofstream text(config);
  for (const char* kind : {"thumb", "preview"}) {
    for (const std::string& id : ids) {
      text << "url = \"" << lum::photoFileUrl(baseUrl, id, kind) << "\"\n"
           << "output = \"" << (out / kind / (id + ".jpg")).string() << "\"\n";
    }
  }
  return config;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

std::uint64_t folderBytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// A fresh empty folder with nothing of an earlier run left to write back.
void emptyFolder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  sync();
}

// ---------------------------------------------------------------------------
// The cache methods as the application registers them, on a runtime of the
// benchmark's own, and when the thumbnails land.

class CacheHost {
 public:
  explicit CacheHost(const fs::path& cacheRoot)
      : events_(std::make_shared<lum::EventSink>()), runtime_(std::make_shared<lum::mac::TaskRuntime>(events_)) {
    lum::mac::RegisterCache(dispatcher_, cacheRoot, runtime_);
    lum::mac::RegisterPhotoTasks(dispatcher_, runtime_);
    events_->Listen([this](std::string_view name, std::string_view payload) { OnEvent(name, payload); });
  }
  ~CacheHost() { events_->Listen(nullptr); }
  CacheHost(const CacheHost&) = delete;
  CacheHost& operator=(const CacheHost&) = delete;

  // Starts the task and waits until no worker runs; answers the task's id.
  std::string Run(const std::string& params) {
    {
      std::lock_guard lock(mutex_);
      thumbs_.clear();
      start_ = Clock::now();
      watched_.reset();
    }
    const std::string answer = dispatcher_.Dispatch("start_photo_cache_tasks", params);
    lum::bench::exitOnErrorAnswer("start_photo_cache_tasks", answer.c_str());
    if (!runtime_->WaitIdle(std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit))) die("a task is stuck");
    return Json::parse(answer, nullptr).at(0).asString();
  }

  // Exits unless the task cached every photo, fetched or kept as asked.
  void Check(const std::string& id, bool kept) const {
    lum::PhotoTask task;
    if (!runtime_->pool().Get(id, &task)) die("the task is gone");
    const int done = kept ? task.duplicateCount : task.successCount;
    if (task.taskStatus != lum::kStatusSuccess || done != kLanPhotos) {
      die("the cache task ended " + task.taskStatus + " (" + task.message + "), " + std::to_string(done) + " photos " +
          (kept ? "kept" : "fetched"));
    }
    lum::bench::exitOnErrorAnswer("clear_finished_photo_import_tasks",
                                  dispatcher_.Dispatch("clear_finished_photo_import_tasks", "{}").c_str());
  }

  // From the start of the last run to its 25th thumbnail landed.
  std::optional<double> WatchedMs() const {
    std::lock_guard lock(mutex_);
    if (!watched_) return std::nullopt;
    return millis(*watched_ - start_);
  }

 private:
  // Each event that tells of a photo's stored thumbnail counts that photo.
  void OnEvent(std::string_view name, std::string_view payload) {
    if (name != lum::kTaskEventName || payload.find("\"localThumbPath\"") == std::string_view::npos) return;
    const Clock::time_point now = Clock::now();
    const Json event = Json::parse(payload, nullptr);
    const Json& file = event["file"];
    if (!file.has("localThumbPath")) return;
    std::lock_guard lock(mutex_);
    if (thumbs_.insert(file["photoId"].asString()).second && thumbs_.size() == kThumbsWatched) watched_ = now;
  }

  const std::shared_ptr<lum::EventSink> events_;
  const std::shared_ptr<lum::mac::TaskRuntime> runtime_;
  lum::CommandDispatcher dispatcher_;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> thumbs_;    // guarded by mutex_
  Clock::time_point start_;                   // guarded by mutex_
  std::optional<Clock::time_point> watched_;  // guarded by mutex_
};

// CPU seconds (user and system) process `pid` has used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // utime and stime are the 12th and 13th fields after the command's name,
  // which may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 1));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The child process running `program` (as the kernel shortens its name).
pid_t childRunning(std::string program) {
  program.resize(std::min<std::size_t>(program.size(), 15));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text) || text.find('(') == std::string::npos) continue;
    const std::string name = text.substr(text.find('(') + 1, text.rfind(')') - text.find('(') - 1);
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (name == program && parent == getpid()) return std::stoi(entry.path().filename().string());
  }
  die("no child process runs " + program);
}

// What the server and the relay spent on one run, and the connections the
// client opened.
struct RunCost {
  double serverCpu = 0;
  double relayCpu = 0;
  int connections = 0;
};

class CostMeter {
 public:
  CostMeter(pid_t server, const Relay& relay) : server_(server), relay_(relay) {}
  void Start() {
    relay_.TakeConnections();
    serverStart_ = cpuSeconds(server_);
    relayStart_ = cpuSeconds(relay_.pid());
  }
  RunCost Stop() const {
    return {cpuSeconds(server_) - serverStart_, cpuSeconds(relay_.pid()) - relayStart_, relay_.TakeConnections()};
  }

 private:
  const pid_t server_;
  const Relay& relay_;
  double serverStart_ = 0;
  double relayStart_ = 0;
};

// Resets the peak resident size to the current one.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct RunNotes {
  std::vector<double> watchedMs;
  long peakGrowthKib = 0;
  std::vector<RunCost> costs;
};

// "server X s, relay Y s CPU, connections N" for a contender's runs
// (medians; the range of connections).
std::string costText(const std::vector<RunCost>& costs) {
  if (costs.empty()) return "-";
  std::vector<double> server, relay;
  std::vector<int> connections;
  for (const RunCost& cost : costs) {
    server.push_back(cost.serverCpu);
    relay.push_back(cost.relayCpu);
    connections.push_back(cost.connections);
  }
  const auto [low, high] = std::minmax_element(connections.begin(), connections.end());
  std::string counted = std::to_string(*low);
  if (*low != *high) counted.append("-").append(std::to_string(*high));
  char text[128];
  std::snprintf(text, sizeof text, "server %.1f s, relay %.1f s CPU, connections %s", lum::bench::median(server),
                lum::bench::median(relay), counted.c_str());
  return text;
}

void inNamespace(const std::string& name, const std::function<void()>& work) {
  std::string why;
  if (!lum::test::runInNamespace(name, work, &why)) die(why);
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> relayStatus = lum::bench::runRelayIfAsked(argc, argv)) return *relayStatus;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The relay and the server's errors share our terminal; keep lines apart.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string why;
  const std::unique_ptr<BenchLan> lan = BenchLan::Create("lan_cache_bench", &why);
  if (!lan) {
    std::printf("lan_cache_bench: skipped: %s\n", why.c_str());
    return 0;
  }
  const Relay& relay = lan->relay();
  const std::vector<std::string>& ids = lan->photoIds();
  const lum::bench::LanImageBytes& sizes = lan->imageBytes();
  const fs::path& dir = lan->dir();
  RequestTimes direct;
  inNamespace(lan->serverNamespace(), [&] { direct = timeBareRequests("127.0.0.1", lan->server().port()); });
  const double previewKb = static_cast<double>(sizes.preview) / kLanPhotos / 1000;
  const double thumbKb = static_cast<double>(sizes.thumb) / kLanPhotos / 1000;
  const double wireMb = static_cast<double>(sizes.preview + sizes.thumb) / 1e6;

  const auto inClient = lum::test::EnteredNamespace::Enter(lan->clientNamespace(), &why);
  if (!inClient) die(why);
  const std::string baseUrl = lan->baseUrl();
  const RequestTimes relayed = timeBareRequests(kLanServerAddress, relay.port());
  relay.TakeConnections();

  std::printf("lan_cache_bench: client %s and server %s in namespaces of their own, %d Mbit/s (tbf) each way, "
              "%lld ms each way added by a relay in user space\n",
              kLanClientAddress, kLanServerAddress, kLanRateMbit, static_cast<long long>(kLanOneWayDelay.count()));
  std::printf("  relay check, bare GET /api/health (median of 21): on the server's loopback %.2f ms new connection, "
              "%.2f ms kept; through the relay %.2f ms new connection (expected ~%lld: handshake and request round "
              "trips), %.2f ms kept (expected ~%lld: one round trip)\n",
              direct.freshMs, direct.keptMs, relayed.freshMs, static_cast<long long>(4 * kLanOneWayDelay.count()),
              relayed.keptMs, static_cast<long long>(2 * kLanOneWayDelay.count()));
  std::printf("  order line: %d photos, previews %.0f KB and thumbnails %.1f KB on average, %.0f MB a run: "
              "%.1f s at the line rate alone\n",
              kLanPhotos, previewKb, thumbKb, wireMb, wireMb * 8 / kLanRateMbit);

  const fs::path cacheRoot = dir / "cache";
  const fs::path curlOut = dir / "curl";
  fs::create_directories(cacheRoot);
  CacheHost host(cacheRoot);
  const std::string order = std::string(R"("tenantId":"T1","orders":[{"orderId":")") + kLanOrderId +
                            R"(","orderLineId":")" + kLanLineId + R"("}])";
  const auto params = [&](const std::string& extra) {
    return R"({"payload":{"serverUrl":")" + baseUrl + R"(",)" + order + extra + "}}";
  };
  const std::string fourLanes = params("");
  const std::string oneLane = params(R"(,"parallelDownloads":1)");
  const std::string onlyChanged = params(R"(,"onlyChanged":true)");

  RunNotes fourNotes, oneNotes, keptNotes, curlNotes;
  CostMeter meter(childRunning("lum-photo-server"), relay);
  // A full cache from an empty cache folder; each leaves the whole line for
  // the runs that keep it, and the rounds start with one.
  const auto fullCache = [&](const std::string& runParams, RunNotes& notes) {
    emptyFolder(cacheRoot);
    meter.Start();
    const long rssBefore = lum::bench::statusKib("VmRSS:");
    resetPeakMemory();
    std::string id;
    const Sample sample = lum::bench::timeHere([&] { id = host.Run(runParams); });
    notes.peakGrowthKib = std::max(notes.peakGrowthKib, lum::bench::statusKib("VmHWM:") - rssBefore);
    notes.costs.push_back(meter.Stop());
    host.Check(id, false);
    if (const std::optional<double> watched = host.WatchedMs()) notes.watchedMs.push_back(*watched);
    return sample;
  };
  const auto keptCache = [&] {
    meter.Start();
    std::string id;
    const Sample sample = lum::bench::timeHere([&] { id = host.Run(onlyChanged); });
    keptNotes.costs.push_back(meter.Stop());
    host.Check(id, true);
    return sample;
  };
  const bool haveCurl = onPath("curl");
  // curl 7.88 draws its parallel progress meter even when silenced: its
  // messages go to a file, shown when it fails. A shell's CPU time counts
  // its child's.
  const std::vector<std::string> curl{"/bin/sh", "-c", R"("$@" 2>"$0" || { cat "$0" >&2; exit 1; })",
                                      (dir / "curl.err").string(), "curl", "--parallel", "--parallel-max", "4",
                                      "--fail", "--silent", "--show-error", "--config",
                                      writeCurlConfig(baseUrl, ids, dir, curlOut).string()};
  const auto curlRun = [&] {
    emptyFolder(curlOut / "thumb");
    emptyFolder(curlOut / "preview");
    meter.Start();
    const Sample sample = lum::bench::timeCommand(curl);
    curlNotes.costs.push_back(meter.Stop());
    if (folderBytes(curlOut) != sizes.preview + sizes.thumb) die("curl's files differ from the server's images");
    return sample;
  };

  std::vector<Contender> contenders{
      {[&] { return fullCache(fourLanes, fourNotes); }, {}},
      {[&] { return fullCache(oneLane, oneNotes); }, {}},
      {keptCache, {}},
  };
  if (haveCurl) contenders.push_back({curlRun, {}});
  const Clock::time_point phase = Clock::now();
  lum::bench::runRounds(rounds, contenders);
  std::printf("  %d rounds in %.0f s\n", rounds, millis(Clock::now() - phase) / 1000);

  const std::vector<Sample>& four = contenders[0].samples;
  const std::vector<Sample>& one = contenders[1].samples;
  if (haveCurl) {
    lum::bench::printRatio("cache 2,000 photos, 4 lanes", "ours", four, "curl --parallel-max 4", contenders[3].samples,
                           "<= 1.10");
    lum::bench::printRatio("cache 2,000 photos, 1 lane", "ours", one, "curl --parallel-max 4", contenders[3].samples,
                           "none");
  } else {
    std::printf("  curl is not installed: the anchor of the full cache is skipped\n");
  }
  lum::bench::printRatio("cache 2,000 photos", "1 lane", one, "4 lanes", four, "none");
  std::printf("  (1 lane is one download after another on one kept connection; the figure before this change was "
              "one after another on a new connection each)\n");
  std::printf("  a run's cost beyond the client (medians): ours 4 lanes %s; ours 1 lane %s; onlyChanged %s; curl %s "
              "(the manifest takes a connection of its own)\n",
              costText(fourNotes.costs).c_str(), costText(oneNotes.costs).c_str(), costText(keptNotes.costs).c_str(),
              costText(curlNotes.costs).c_str());
  lum::bench::printRatio("cache the unchanged line again, onlyChanged", "ours", contenders[2].samples,
                         "full cache, 4 lanes", four, "<= 0.05");
  const auto watchedText = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("never reached");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.0f ms (%.0f-%.0f)", lum::bench::median(values), *low, *high);
    return std::string(text);
  };
  std::printf("  start to the 25th thumbnail landed (task events): 4 lanes %s, 1 lane %s (the host's share of the "
              "page's <= 1.5 s to 25 thumbnails painted)\n",
              watchedText(fourNotes.watchedMs).c_str(), watchedText(oneNotes.watchedMs).c_str());
  std::printf("  peak memory growth during a 2,000-photo run: %.1f MB with 4 lanes, %.1f MB with 1 lane, the most of "
              "%d runs each (goal <= 30 MB)\n",
              static_cast<double>(fourNotes.peakGrowthKib) / 1024, static_cast<double>(oneNotes.peakGrowthKib) / 1024,
              rounds);
  return 0;
}
