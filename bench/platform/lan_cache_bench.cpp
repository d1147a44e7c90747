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
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_host.h"
#include "cache.h"
#include "command_dispatcher.h"
#include "command_timer.h"
#include "event_sink.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "namespace_lan.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "photo_tasks/task_runtime.h"
#include "program_run.h"
#include "rounds.h"
#include "task_event.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lum::Json;
using lum::UniqueFd;
using lum::bench::Contender;
using lum::bench::Sample;

constexpr int kPhotos = 2000;
constexpr char kOrderId[] = "B1";
constexpr char kLineId[] = "L1";
constexpr char kClientAddress[] = "10.77.0.1";
constexpr char kServerAddress[] = "10.77.0.2";
constexpr int kRateMbit = 300;
constexpr auto kOneWayDelay = std::chrono::milliseconds(3);
constexpr std::size_t kThumbsWatched = 25;
// A relayed direction stops reading beyond this, as a full window would.
constexpr std::size_t kRelayQueueCap = 4 << 20;
// Far beyond any run; reaching it means the benchmark is stuck.
constexpr auto kRunLimit = std::chrono::minutes(10);

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "lan_cache_bench: %s\n", message.c_str());
  std::exit(1);
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Small requests and answers go out at once, as the server and both clients
// send theirs; the relay must not hold them back on its own.
void setNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

UniqueFd connectTcp(const std::string& address, int port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return UniqueFd();
  setNoDelay(fd.get());
  return fd;
}

// ---------------------------------------------------------------------------
// The relay: this program again (`--relay`), as a process of its own in the
// server's namespace, so that its threads and buffers count neither for the
// cache task nor for curl. It accepts on the server's LAN address and joins
// each connection to the server on loopback, holding back every chunk in
// each direction by the one-way delay. A new connection also pays the
// handshake: the server hears of it one delay after the accept, and the
// client's first bytes leave one round trip after the accept, as they would
// after a SYN and its SYN-ACK. One byte on standard output per accepted
// connection lets the benchmark count connections.

struct Chunk {
  Clock::time_point due;
  std::string bytes;
  bool end = false;  // the sender has finished
};

// One direction of a relayed connection.
struct Flow {
  int from = -1;
  int to = -1;  // -1 until the server side is connected
  std::deque<Chunk> queue;
  std::size_t queued = 0;
  std::size_t written = 0;  // of the front chunk
  bool ended = false;       // `from` has finished
  bool closed = false;      // ...and the end has been passed on
  bool blocked = false;     // `to` took no more; wait until writable
};

// `delay` after `arrival`, rounded up to a 100 us grid: bytes arriving
// together then leave together, in one write and one wake-up, instead of
// one per packet, for at most 0.1 ms more delay.
Clock::time_point dueAfter(Clock::time_point arrival, Clock::duration delay) {
  constexpr Clock::duration kGrid = std::chrono::microseconds(100);
  const Clock::duration at = (arrival + delay).time_since_epoch();
  return Clock::time_point((at + kGrid - Clock::duration(1)) / kGrid * kGrid);
}

// Sends what is due; false when the connection failed.
bool pump(Flow& flow, Clock::time_point now) {
  while (flow.to >= 0 && !flow.blocked && !flow.queue.empty() && flow.queue.front().due <= now) {
    Chunk& chunk = flow.queue.front();
    if (chunk.end) {
      shutdown(flow.to, SHUT_WR);
      flow.closed = true;
      flow.queue.pop_front();
      continue;
    }
    const ssize_t sent =
        send(flow.to, chunk.bytes.data() + flow.written, chunk.bytes.size() - flow.written, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EINTR) return false;
      flow.blocked = errno == EAGAIN;
      continue;
    }
    flow.written += static_cast<std::size_t>(sent);
    if (flow.written < chunk.bytes.size()) continue;
    flow.queued -= chunk.bytes.size();
    flow.written = 0;
    flow.queue.pop_front();
  }
  return true;
}

// Reads all `flow.from` has now, due at `due`; false when the connection
// failed.
bool take(Flow& flow, Clock::time_point due) {
  static thread_local char buffer[1 << 18];
  while (!flow.ended && flow.queued < kRelayQueueCap) {
    const ssize_t got = recv(flow.from, buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) {
      flow.ended = true;
      flow.queue.push_back({due, {}, true});
      return true;
    }
    // A chunk being written may still grow: its offset stays valid.
    if (flow.queue.empty() || flow.queue.back().end || flow.queue.back().due != due) flow.queue.push_back({due, {}});
    flow.queue.back().bytes.append(buffer, static_cast<std::size_t>(got));
    flow.queued += static_cast<std::size_t>(got);
  }
  return true;
}

short wanted(const Flow& reading, const Flow& writing) {
  short events = 0;
  if (!reading.ended && reading.queued < kRelayQueueCap) events |= POLLIN;
  if (writing.blocked) events |= POLLOUT;
  return events;
}

void relayConnection(UniqueFd client, Clock::time_point accepted, int serverPort, Clock::duration delay) {
  // Wake when a chunk is due, not up to 50 us later.
  prctl(PR_SET_TIMERSLACK, 1UL);
  setNonBlocking(client.get());
  setNoDelay(client.get());
  const Clock::time_point connectAt = accepted + delay;
  const Clock::time_point sendableAt = accepted + 2 * delay;
  UniqueFd server;
  Flow up;
  up.from = client.get();
  Flow down;
  down.to = client.get();
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!server.valid() && now >= connectAt) {
      server = connectTcp("127.0.0.1", serverPort);
      if (!server.valid()) return;
      setNonBlocking(server.get());
      up.to = down.from = server.get();
    }
    if (!pump(up, now) || !pump(down, now)) return;
    if (up.closed && down.closed) return;

    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {client.get(), wanted(up, down), 0};
    if (server.valid()) fds[count++] = {server.get(), wanted(down, up), 0};
    std::optional<Clock::time_point> wake;
    if (!server.valid()) wake = connectAt;
    for (const Flow* flow : {&up, &down}) {
      if (flow->to < 0 || flow->blocked || flow->queue.empty()) continue;
      wake = wake ? std::min(*wake, flow->queue.front().due) : flow->queue.front().due;
    }
    timespec timeout{};
    if (wake) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(*wake - now, Clock::duration{}));
      timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    // A socket with nothing asked of it now would still wake us with POLLHUP.
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].events == 0) fds[i].fd = -1;
    }
    if (ppoll(fds, count, wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) return;

    now = Clock::now();
    const short readable = POLLIN | POLLHUP | POLLERR;
    const bool clientSent = (fds[0].events & POLLIN) && (fds[0].revents & readable);
    const bool serverSent = count > 1 && (fds[1].events & POLLIN) && (fds[1].revents & readable);
    if (clientSent && !take(up, dueAfter(std::max(now, sendableAt), delay))) return;
    if (serverSent && !take(down, dueAfter(now, delay))) return;
    if (fds[0].revents & (POLLOUT | POLLERR)) down.blocked = false;
    if (count > 1 && (fds[1].revents & (POLLOUT | POLLERR))) up.blocked = false;
  }
}

int runRelay(const std::string& listenAddress, int serverPort, long delayMicros) {
  std::signal(SIGPIPE, SIG_IGN);
  int port = 0;
  const UniqueFd listener = lum::test::listenTcp(listenAddress, &port);
  if (!listener.valid()) {
    std::fprintf(stderr, "lan_cache_bench relay: cannot listen on %s\n", listenAddress.c_str());
    return 1;
  }
  std::printf("READY %d\n", port);
  std::fflush(stdout);
  const auto delay = std::chrono::microseconds(delayMicros);
  for (;;) {
    UniqueFd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const Clock::time_point accepted = Clock::now();
    if (!client.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("lan_cache_bench relay: accept");
      return 1;
    }
    if (write(STDOUT_FILENO, "c", 1) != 1) return 1;
    std::thread(relayConnection, std::move(client), accepted, serverPort, delay).detach();
  }
}

// The relay process as the benchmark sees it.
class Relay {
 public:
  // Starts it in the calling thread's namespace; it ends with that thread.
  Relay(const std::string& listenAddress, int serverPort, std::chrono::microseconds delay) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> args{self, "--relay", listenAddress, std::to_string(serverPort),
                                        std::to_string(delay.count())};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    events_.reset(out[0]);
    std::string line;
    for (char c = 0; c != '\n';) {
      pollfd pending{events_.get(), POLLIN, 0};
      if (poll(&pending, 1, 10000) <= 0 || read(events_.get(), &c, 1) != 1) die("the relay did not start");
      line += c;
    }
    if (!line.starts_with("READY ")) die("the relay said " + line);
    port_ = std::stoi(line.substr(6));
    setNonBlocking(events_.get());
  }
  ~Relay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Connections accepted since the last call.
  int TakeConnections() const {
    int total = 0;
    char bytes[256];
    for (ssize_t got; (got = read(events_.get(), bytes, sizeof bytes)) > 0;) total += static_cast<int>(got);
    return total;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd events_;
  int port_ = 0;
};

// ---------------------------------------------------------------------------
// Checking the relay: a bare request, timed on the client's side.

// GET /api/health on `fd`, read to the end of its body; false on failure.
bool healthExchange(int fd) {
  static const std::string request = std::string("GET /api/health HTTP/1.1\r\nHost: ") + kServerAddress + "\r\n\r\n";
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
    const UniqueFd fd = connectTcp(address, port);
    if (!fd.valid() || !healthExchange(fd.get())) die("a bare request to " + address + " failed");
    fresh.push_back(millis(Clock::now() - start));
  }
  const UniqueFd fd = connectTcp(address, port);
  if (!fd.valid() || !healthExchange(fd.get())) die("a bare request to " + address + " failed");
  for (int i = 0; i < kTries; ++i) {
    const Clock::time_point start = Clock::now();
    if (!healthExchange(fd.get())) die("a bare request to " + address + " failed");
    kept.push_back(millis(Clock::now() - start));
  }
  return {lum::bench::median(fresh), lum::bench::median(kept)};
}

// ---------------------------------------------------------------------------
// The LAN, the photos and the server.

std::string machine(lum::test::NamespaceLan& lan, const std::string& address) {
  std::string why;
  std::string name = lan.AddMachine({address + "/24"}, &why);
  if (name.empty()) die(why);
  return name;
}

const std::string& tcProgram() {
  static const std::string program = [] {
    for (const char* path : {"/usr/sbin/tc", "/sbin/tc", "/usr/bin/tc", "/bin/tc"}) {
      if (access(path, X_OK) == 0) return std::string(path);
    }
    return std::string();
  }();
  return program;
}

// Traffic leaving `name` by its cable at most at the LAN's rate. A small
// bucket, so that a connection idle for a round trip does not then burst
// faster than the wire would carry it.
void limitRate(const std::string& name) {
  if (tcProgram().empty()) die("tc (iproute2) is not installed");
  const lum::test::ProgramOutcome outcome =
      lum::test::runProgram(tcProgram(), {"-n", name, "qdisc", "add", "dev", "eth0", "root", "tbf", "rate",
                                          std::to_string(kRateMbit) + "mbit", "burst", "32kb", "latency", "20ms"});
  if (outcome.status != 0) die("tc failed in " + name + ": " + outcome.err);
}

// Colour noise drawn in cells of 6 px at 285x190, with a spread of 30,
// enlarged bilinearly: its JPEG (1710x1140, quality 80), and so the
// server's preview of it, takes about 300 KB, its 320 px thumbnail about
// 20 KB. The shared noise photos draw finer and louder noise, whose
// thumbnails take 30 KB. Drawn here rather than by libvips' operations,
// which take several times as long for 2,000 photos.
void writePhoto(const fs::path& file, unsigned seed) {
  constexpr int kGridWidth = 285;
  constexpr int kGridHeight = 190;
  constexpr int kCell = 6;
  constexpr int kWidth = kGridWidth * kCell;
  constexpr int kHeight = kGridHeight * kCell;
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(128, 30);
  std::vector<float> grid(kGridWidth * kGridHeight * 3);
  for (float& value : grid) value = noise(random);
  // Where each column falls between two cell centres.
  std::vector<int> left(kWidth);
  std::vector<float> weight(kWidth);
  const auto place = [](int pixel, int cells, int* first, float* along) {
    const float at = std::max(0.0f, (static_cast<float>(pixel) + 0.5f) / kCell - 0.5f);
    *first = std::min(static_cast<int>(at), cells - 2);
    *along = std::min(1.0f, at - static_cast<float>(*first));
  };
  for (int x = 0; x < kWidth; ++x) place(x, kGridWidth, &left[x], &weight[x]);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::vector<float> row(kGridWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    int top = 0;
    float down = 0;
    place(y, kGridHeight, &top, &down);
    const float* upper = &grid[static_cast<std::size_t>(top) * kGridWidth * 3];
    const float* lower = upper + kGridWidth * 3;
    for (int i = 0; i < kGridWidth * 3; ++i) row[i] = upper[i] + (lower[i] - upper[i]) * down;
    unsigned char* out = &pixels[static_cast<std::size_t>(y) * kWidth * 3];
    for (int x = 0; x < kWidth; ++x) {
      const float* cell = &row[left[x] * 3];
      for (int band = 0; band < 3; ++band) {
        const float value = cell[band] + (cell[band + 3] - cell[band]) * weight[x];
        *out++ = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
      }
    }
  }
  const lum::mac::VipsImagePtr image(
      vips_image_new_from_memory(pixels.data(), pixels.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR));
  if (!image || vips_jpegsave(image.get(), file.c_str(), "Q", 80, nullptr) != 0) die(vips_error_buffer());
}

// Runs `work(i)` for i in [0, count) on one thread per core.
template <typename Work>
void onEveryCore(int count, Work work) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) work(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

std::vector<std::string> photoIds(const std::string& baseUrl) {
  const lum::mac::PhotoHttpResult manifest =
      lum::mac::PhotoHttpGet(lum::photoManifestUrl(baseUrl, kOrderId, kLineId), "", 120);
  if (!manifest.ok || manifest.statusCode != 200) die("no manifest: " + manifest.error);
  const Json photos = Json::parse(manifest.body, nullptr)["photos"];
  std::vector<std::string> ids;
  for (const Json& photo : photos.items()) ids.push_back(photo["photoId"].asString());
  if (ids.size() != kPhotos) die("the manifest lists " + std::to_string(ids.size()) + " photos");
  return ids;
}

struct Sizes {
  std::atomic<std::uint64_t> preview{0};
  std::atomic<std::uint64_t> thumb{0};
};

// Has the server make every preview and thumbnail now, so that no timed run
// waits for their making; answers their sizes.
void warmPreviewStore(const std::string& baseUrl, const std::vector<std::string>& ids, Sizes* sizes) {
  onEveryCore(kPhotos * 2, [&](int i) {
    const bool thumb = i % 2 == 1;
    const lum::mac::PhotoHttpResult image = lum::mac::PhotoHttpGet(
        lum::photoFileUrl(baseUrl, ids[static_cast<std::size_t>(i / 2)], thumb ? "thumb" : "preview"), "", 120);
    if (!image.ok || image.statusCode != 200) die("the server made no image: " + image.error);
    (thumb ? sizes->thumb : sizes->preview) += image.body.size();
  });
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
    if (task.taskStatus != lum::kStatusSuccess || done != kPhotos) {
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
  const std::string counted = std::to_string(*low) + (*low == *high ? "" : "-" + std::to_string(*high));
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
  if (argc == 5 && std::string_view(argv[1]) == "--relay") {
    return runRelay(argv[2], std::atoi(argv[3]), std::atol(argv[4]));
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The relay and the server's errors share our terminal; keep lines apart.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string why;
  const auto lan = lum::test::NamespaceLan::Create(&why);
  if (!lan) {
    std::printf("lan_cache_bench: skipped: %s\n", why.c_str());
    return 0;
  }
  const std::string client = machine(*lan, kClientAddress);
  const std::string serverHost = machine(*lan, kServerAddress);
  limitRate(client);
  limitRate(serverHost);
  lum::mac::PrepareHttp();
  if (!lum::mac::StartVips()) die("libvips did not start");

  const fs::path dir = lum::bench::makeScratchDir("lan-cache-bench");
  const fs::path photos = dir / "photos" / kOrderId / kLineId;
  fs::create_directories(photos);
  Clock::time_point phase = Clock::now();
  onEveryCore(kPhotos, [&](int i) {
    writePhoto(photos / ("IMG_" + std::to_string(10000 + i) + ".jpg"), static_cast<unsigned>(i));
  });
  std::printf("lan_cache_bench: %d photos made in %.1f s\n", kPhotos, millis(Clock::now() - phase) / 1000);

  // The server answers on its own loopback only: the client reaches it
  // through the relay alone. Its log of every request goes to a file.
  std::unique_ptr<lum::test::PhotoServerProcess> server;
  std::unique_ptr<Relay> relay;
  std::vector<std::string> ids;
  Sizes sizes;
  RequestTimes direct;
  inNamespace(serverHost, [&] {
    lum::test::PhotoServerProcess::Options options;
    options.photos = dir / "photos";
    options.control = false;
    const int terminal = dup(STDERR_FILENO);
    const UniqueFd log(open((dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    dup2(log.get(), STDERR_FILENO);
    server = std::make_unique<lum::test::PhotoServerProcess>(options);
    dup2(terminal, STDERR_FILENO);
    close(terminal);
    relay = std::make_unique<Relay>(kServerAddress, server->port(),
                                    std::chrono::duration_cast<std::chrono::microseconds>(kOneWayDelay));
    phase = Clock::now();
    ids = photoIds(server->baseUrl());
    warmPreviewStore(server->baseUrl(), ids, &sizes);
    std::printf("lan_cache_bench: the server made %d previews and thumbnails in %.1f s\n", kPhotos,
                millis(Clock::now() - phase) / 1000);
    direct = timeBareRequests("127.0.0.1", server->port());
  });
  const double previewKb = static_cast<double>(sizes.preview) / kPhotos / 1000;
  const double thumbKb = static_cast<double>(sizes.thumb) / kPhotos / 1000;
  const double wireMb = static_cast<double>(sizes.preview + sizes.thumb) / 1e6;

  const auto inClient = lum::test::EnteredNamespace::Enter(client, &why);
  if (!inClient) die(why);
  const std::string baseUrl = std::string("http://") + kServerAddress + ":" + std::to_string(relay->port());
  const RequestTimes relayed = timeBareRequests(kServerAddress, relay->port());
  relay->TakeConnections();

  std::printf("lan_cache_bench: client %s and server %s in namespaces of their own, %d Mbit/s (tbf) each way, "
              "%lld ms each way added by a relay in user space\n",
              kClientAddress, kServerAddress, kRateMbit, static_cast<long long>(kOneWayDelay.count()));
  std::printf("  relay check, bare GET /api/health (median of 21): on the server's loopback %.2f ms new connection, "
              "%.2f ms kept; through the relay %.2f ms new connection (expected ~%lld: handshake and request round "
              "trips), %.2f ms kept (expected ~%lld: one round trip)\n",
              direct.freshMs, direct.keptMs, relayed.freshMs, static_cast<long long>(4 * kOneWayDelay.count()),
              relayed.keptMs, static_cast<long long>(2 * kOneWayDelay.count()));
  std::printf("  order line: %d photos, previews %.0f KB and thumbnails %.1f KB on average, %.0f MB a run: "
              "%.1f s at the line rate alone\n",
              kPhotos, previewKb, thumbKb, wireMb, wireMb * 8 / kRateMbit);

  const fs::path cacheRoot = dir / "cache";
  const fs::path curlOut = dir / "curl";
  fs::create_directories(cacheRoot);
  CacheHost host(cacheRoot);
  const std::string order = std::string(R"("tenantId":"T1","orders":[{"orderId":")") + kOrderId +
                            R"(","orderLineId":")" + kLineId + R"("}])";
  const auto params = [&](const std::string& extra) {
    return R"({"payload":{"serverUrl":")" + baseUrl + R"(",)" + order + extra + "}}";
  };
  const std::string fourLanes = params("");
  const std::string oneLane = params(R"(,"parallelDownloads":1)");
  const std::string onlyChanged = params(R"(,"onlyChanged":true)");

  RunNotes fourNotes, oneNotes, keptNotes, curlNotes;
  CostMeter meter(childRunning("lum-photo-server"), *relay);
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
  phase = Clock::now();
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

  relay.reset();
  if (server->stop() != 0) die("lum-photo-server did not stop cleanly");
  fs::remove_all(dir);
  return 0;
}
