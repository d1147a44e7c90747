// The background task engine against an order service that is slow or
// stalled, with photos from lum-photo-server on loopback, in alternating
// rounds:
// 1. caching 200 photos with the order service stalled (it accepts and never
//    answers) against the sync off, a run ending when no worker runs (goal:
//    at most 1.2x the wall time);
// 2. caching 2,000 small photos with the order service healthy against the
//    sync off, a synced run ending once the order service has had the last
//    state (goal: at most 1.25x), with what each run posted to it;
// 3. cancelling a cache task and an export task at their third photo with
//    the order service stalled: from the cancel until no worker runs (goal:
//    at most 250 ms);
// 4. what following run 2 costs the page: the task events per second
//    against polling list_photo_import_tasks every 500 ms.
//   task_runtime_bench [rounds]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "command_timer.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "noise_photos.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "rounds.h"
#include "task_host.h"

namespace {

namespace fs = std::filesystem;
using lum::Json;
using lum::bench::Contender;
using lum::bench::Sample;
using lum::bench::TaskHost;
using lum::bench::TaskSeen;

constexpr int kStalledPhotos = 200;
constexpr int kManyPhotos = 2000;
constexpr int kCancelPhotos = 50;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "task_runtime_bench: %s\n", message.c_str());
  std::exit(1);
}

// Appended rather than "L" + ..., which GCC 12 wrongly warns about (-Wrestrict).
std::string lineName(int photos) {
  std::string name = "L";
  name += std::to_string(photos);
  return name;
}

// What every part needs: the photo server (also a healthy order service) and
// the tasks' host.
struct Setup {
  fs::path dir;
  const lum::test::PhotoServerProcess& server;
  const TaskHost& host;
};

// lum-photo-server as an order service that accepts every sync request and
// never answers it.
class StalledOrderService {
 public:
  StalledOrderService() : service_(lum::test::PhotoServerProcess::Options{}) {
    Json fault = Json::object();
    fault.set("match", Json("/api/store/photo/import/tasks/sync"));
    fault.set("stallMs", Json(3600000));
    service_.addFault(fault);
  }

  std::string apiBase() const { return service_.baseUrl() + "/api"; }

  // Its stop ends the stalled requests, and refused ones are quick, so the
  // senders that were kept waiting are done before the next part starts.
  void StopAndDrain(const TaskHost& host) {
    if (service_.stop() != 0) die("the stalled order service did not stop cleanly");
    host.DrainSyncs();
  }

 private:
  lum::test::PhotoServerProcess service_;
};

// start_photo_cache_tasks for the order line of `photos` photos; synced to
// `apiBase` unless it is empty.
std::string cacheParams(const Setup& setup, int photos, const std::string& apiBase) {
  Json order = Json::object();
  order.set("orderId", Json("B1"));
  order.set("orderLineId", Json(lineName(photos)));
  Json payload = Json::object();
  payload.set("serverUrl", Json(setup.server.baseUrl()));
  payload.set("orders", Json(Json::Array{order}));
  if (!apiBase.empty()) {
    payload.set("apiBase", Json(apiBase));
    payload.set("accessToken", Json("t"));
  }
  return Json(Json::Object{{"payload", payload}}).dump();
}

// start_photo_export_tasks of the raw files of the order line of `photos`
// photos, as "zet-photo://" references, into `target`; synced to `apiBase`.
std::string exportParams(const Setup& setup, int photos, const fs::path& target, const std::string& apiBase) {
  const std::string base = setup.server.baseUrl();
  const lum::mac::PhotoHttpResult manifest =
      lum::mac::PhotoHttpGet(lum::photoManifestUrl(base, "B1", lineName(photos)), "", 30);
  const Json listed = Json::parse(manifest.body, nullptr);
  Json items = Json::array();
  for (const Json& photo : listed["photos"].items()) {
    Json item = Json::object();
    item.set("source_path", photo["rawUri"]);
    item.set("product_name", Json("精修"));
    item.set("file_name", photo["fileName"]);
    items.push(std::move(item));
  }
  if (items.size() != static_cast<std::size_t>(photos)) die("the export manifest lists too few photos");
  Json copyOptions = Json::object();
  copyOptions.set("photoServerUrl", Json(base));
  copyOptions.set("photoServerToken", Json(""));
  Json payload = Json::object();
  payload.set("targetDir", Json(target.string()));
  payload.set("items", std::move(items));
  payload.set("copyOptions", std::move(copyOptions));
  payload.set("apiBase", Json(apiBase));
  payload.set("accessToken", Json("t"));
  return Json(Json::Object{{"payload", payload}}).dump();
}

void benchStalledSync(int rounds, const Setup& setup) {
  StalledOrderService stalled;
  const std::string off = cacheParams(setup, kStalledPhotos, "");
  const std::string on = cacheParams(setup, kStalledPhotos, stalled.apiBase());
  // Warms the server's previews.
  setup.host.CacheToEnd(off, false);
  std::vector<Contender> contenders{
      {[&] { return lum::bench::timeHere([&] { setup.host.CacheToEnd(on, false); }); }, {}},
      {[&] { return lum::bench::timeHere([&] { setup.host.CacheToEnd(off, false); }); }, {}},
  };
  lum::bench::runRounds(rounds, contenders);
  stalled.StopAndDrain(setup.host);
  lum::bench::printRatio("1. cache 200 photos until no worker runs", "order service stalled", contenders[0].samples,
                         "sync off", contenders[1].samples, "<= 1.20");
}

// The sync requests the stand-in has logged since the last look. Bytes are
// those of the request bodies as its log holds them (parsed, then written
// back as compact JSON by the same writer the host uses). A body with the
// task's file list is a snapshot; one without, the report of one file of a
// finished task.
struct SyncTally {
  long requests = 0;
  long snapshots = 0;
  std::uint64_t bodyBytes = 0;
};

class SyncLogReader {
 public:
  // Past what the log holds already.
  explicit SyncLogReader(fs::path file) : file_(std::move(file)), offset_(fs::file_size(file_)) {}

  SyncTally Next() {
    SyncTally tally;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    for (std::string line; std::getline(in, line);) {
      offset_ += line.size() + 1;
      const Json body = Json::parse(line, nullptr)["body"];
      ++tally.requests;
      if (body.has("files")) ++tally.snapshots;
      tally.bodyBytes += body.isString() ? body.stringValue().size() : body.dump().size();
    }
    return tally;
  }

 private:
  fs::path file_;
  std::uint64_t offset_ = 0;
};

// The size of the list_photo_import_tasks answer once about half of the
// task's files are done: what each look of a polling page carried.
std::size_t listAnswerHalfWay(const Setup& setup, const std::string& params) {
  const std::string id = setup.host.Start("start_photo_cache_tasks", params);
  setup.host.WaitFor(id, [](const TaskSeen& seen) { return seen.filesDone >= kManyPhotos / 2; });
  const std::size_t bytes = setup.host.Answer("list_photo_import_tasks", "{}").size();
  setup.host.WaitIdle();
  setup.host.ExpectEnded(id, lum::kStatusSuccess);
  return bytes;
}

void printSyncTallies(const std::vector<SyncTally>& tallies) {
  for (const SyncTally& tally : tallies) {
    std::printf("  posted to the order service in a synced run: %ld requests (%ld task snapshots), %.1f MB of "
                "request bodies (summed from the sync log)\n",
                tally.requests, tally.snapshots, static_cast<double>(tally.bodyBytes) / 1e6);
  }
  std::printf("  (the previous engine: 4,007 snapshots, 2.14 GB for 2,002 photos)\n");
}

// The task events of one sync-off run of part 2, and how long it took.
struct EventRun {
  lum::bench::EventTally events;
  double seconds = 0;
  double kbPerSecond() const { return static_cast<double>(events.bytes) / seconds / 1e3; }
};

// What the page pays to follow part 2's task: events, or polling the list.
struct PageCost {
  std::vector<EventRun> eventRuns;
  std::size_t listBytes = 0;
};

void printPageCost(PageCost cost) {
  std::vector<EventRun>& runs = cost.eventRuns;
  std::sort(runs.begin(), runs.end(),
            [](const EventRun& a, const EventRun& b) { return a.kbPerSecond() < b.kbPerSecond(); });
  const EventRun& median = runs[runs.size() / 2];
  const std::size_t listBytes = cost.listBytes;
  const double polling = static_cast<double>(listBytes) * 2 / 1e3;
  std::printf("4. following a 2,000-photo cache task: task events %.1f KB/s (%llu events, %.1f KB in %.1f s; the "
              "median sync-off run), polling every 500 ms %.1f KB/s (an answer of %.1f KB half way); "
              "events/polling %.3f\n",
              median.kbPerSecond(), static_cast<unsigned long long>(median.events.count),
              static_cast<double>(median.events.bytes) / 1e3, median.seconds, polling,
              static_cast<double>(listBytes) / 1e3, median.kbPerSecond() / polling);
}

PageCost benchHealthySync(int rounds, const Setup& setup) {
  const std::string off = cacheParams(setup, kManyPhotos, "");
  const std::string on = cacheParams(setup, kManyPhotos, setup.server.baseUrl() + "/api");
  PageCost cost;
  // Also warms the server's previews.
  cost.listBytes = listAnswerHalfWay(setup, off);
  SyncLogReader syncLog(setup.server.syncLogPath());
  std::vector<SyncTally> tallies;
  std::vector<double> senderWaits;
  std::vector<Contender> contenders{
      {[&] {
         const Sample sample = lum::bench::timeHere([&] { senderWaits.push_back(setup.host.CacheToEnd(on, true)); });
         tallies.push_back(syncLog.Next());
         return sample;
       }, {}},
      {[&] {
         const lum::bench::EventTally before = setup.host.Events();
         const Sample sample = lum::bench::timeHere([&] { setup.host.CacheToEnd(off, false); });
         const lum::bench::EventTally after = setup.host.Events();
         cost.eventRuns.push_back({{after.count - before.count, after.bytes - before.bytes}, sample.wall});
         return sample;
       }, {}},
  };
  lum::bench::runRounds(rounds, contenders);
  lum::bench::printRatio("2. cache 2,000 photos until the order service has the last state",
                         "order service healthy", contenders[0].samples, "sync off", contenders[1].samples, "<= 1.25");
  std::printf("  of a synced run, the wait for the sync after the worker ended: %.1f ms\n",
              lum::bench::median(senderWaits) * 1e3);
  printSyncTallies(tallies);
  return cost;
}

// Starts a task, cancels it once its third file runs and answers the
// milliseconds from the cancel until no worker runs.
double cancelAtThirdFile(const TaskHost& host, const char* method, const std::string& params) {
  const std::string id = host.Start(method, params);
  host.WaitFor(id, [](const TaskSeen& seen) { return seen.filesStarted >= 3; });
  const double start = lum::bench::wallSecondsNow();
  host.Cancel(id);
  host.WaitIdle();
  const double milliseconds = (lum::bench::wallSecondsNow() - start) * 1e3;
  host.ExpectEnded(id, lum::kStatusFailed);
  return milliseconds;
}

void printCancelTimes(const char* what, const std::vector<double>& milliseconds) {
  std::printf("3. cancel %s at its third photo, order service stalled, until no worker runs: median %.1f ms, "
              "worst %.1f ms over %zu rounds (goal <= 250 ms)\n",
              what, lum::bench::median(milliseconds), *std::max_element(milliseconds.begin(), milliseconds.end()),
              milliseconds.size());
}

void benchCancel(int rounds, const Setup& setup) {
  StalledOrderService stalled;
  const fs::path target = setup.dir / "export";
  const std::string cache = cacheParams(setup, kCancelPhotos, stalled.apiBase());
  const std::string exports = exportParams(setup, kCancelPhotos, target, stalled.apiBase());
  // Warms the server's previews.
  setup.host.CacheToEnd(cacheParams(setup, kCancelPhotos, ""), false);
  std::vector<double> cacheTimes, exportTimes;
  for (int round = 0; round < rounds; ++round) {
    cacheTimes.push_back(cancelAtThirdFile(setup.host, "start_photo_cache_tasks", cache));
    fs::remove_all(target);
    exportTimes.push_back(cancelAtThirdFile(setup.host, "start_photo_export_tasks", exports));
  }
  stalled.StopAndDrain(setup.host);
  printCancelTimes("a cache task of 50 photos", cacheTimes);
  printCancelTimes("an export task of 50 photos", exportTimes);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!lum::mac::StartVips()) die("libvips did not start");
  const fs::path dir = lum::bench::makeScratchDir("task-runtime-bench");
  // The 200 as in cache_bench (about 300 KB each); the others small, so
  // that 2,000 stay quick.
  lum::bench::writeNoisePhotos(dir / "photos" / "B1" / lineName(kStalledPhotos), kStalledPhotos, 4);
  lum::bench::writeNoisePhotos(dir / "photos" / "B1" / lineName(kManyPhotos), kManyPhotos, 1);
  lum::bench::writeNoisePhotos(dir / "photos" / "B1" / lineName(kCancelPhotos), kCancelPhotos, 1);

  lum::test::PhotoServerProcess::Options options;
  options.photos = dir / "photos";
  options.control = false;
  const lum::test::PhotoServerProcess server(options);
  const TaskHost host(dir / "cache");
  const Setup setup{dir, server, host};
  std::printf("task runtime, %d rounds\n", rounds);
  benchStalledSync(rounds, setup);
  PageCost pageCost = benchHealthySync(rounds, setup);
  benchCancel(rounds, setup);
  printPageCost(std::move(pageCost));
  fs::remove_all(dir);
  return 0;
}
