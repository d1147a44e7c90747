#include "bench_lan.h"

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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string_view>
#include <thread>

#include "bench_host.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "namespace_lan.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "program_run.h"

namespace lum::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A relayed direction stops reading beyond this, as a full window would.
constexpr std::size_t kRelayQueueCap = 4 << 20;
constexpr char kRelayFlag[] = "--relay";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench LAN: %s\n", message.c_str());
  std::exit(1);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Small requests and answers go out at once, as the server and both clients
// send theirs; the relay must not hold them back on its own.
void setNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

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
    std::fprintf(stderr, "relay: cannot listen on %s\n", listenAddress.c_str());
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
      std::perror("relay: accept");
      return 1;
    }
    if (write(STDOUT_FILENO, "c", 1) != 1) return 1;
    std::thread(relayConnection, std::move(client), accepted, serverPort, delay).detach();
  }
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
                                          std::to_string(kLanRateMbit) + "mbit", "burst", "32kb", "latency", "20ms"});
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

std::vector<std::string> manifestPhotoIds(const std::string& baseUrl) {
  const lum::mac::PhotoHttpResult manifest =
      lum::mac::PhotoHttpGet(lum::photoManifestUrl(baseUrl, kLanOrderId, kLanLineId), "", 120);
  if (!manifest.ok || manifest.statusCode != 200) die("no manifest: " + manifest.error);
  const Json photos = Json::parse(manifest.body, nullptr)["photos"];
  std::vector<std::string> ids;
  for (const Json& photo : photos.items()) ids.push_back(photo["photoId"].asString());
  if (ids.size() != kLanPhotos) die("the manifest lists " + std::to_string(ids.size()) + " photos");
  return ids;
}

// Has the server make every preview and thumbnail now, so that no timed run
// waits for their making; answers their sizes.
LanImageBytes warmPreviewStore(const std::string& baseUrl, const std::vector<std::string>& ids) {
  std::atomic<std::uint64_t> preview{0};
  std::atomic<std::uint64_t> thumb{0};
  onEveryCore(kLanPhotos * 2, [&](int i) {
    const bool isThumb = i % 2 == 1;
    const lum::mac::PhotoHttpResult image = lum::mac::PhotoHttpGet(
        lum::photoFileUrl(baseUrl, ids[static_cast<std::size_t>(i / 2)], isThumb ? "thumb" : "preview"), "", 120);
    if (!image.ok || image.statusCode != 200) die("the server made no image: " + image.error);
    (isThumb ? thumb : preview) += image.body.size();
  });
  return {preview.load(), thumb.load()};
}

void inNamespace(const std::string& name, const std::function<void()>& work) {
  std::string why;
  if (!lum::test::runInNamespace(name, work, &why)) die(why);
}

}  // namespace

std::optional<int> runRelayIfAsked(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != kRelayFlag) return std::nullopt;
  return runRelay(argv[2], std::atoi(argv[3]), std::atol(argv[4]));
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

// One byte on the relay's standard output per accepted connection lets the
// benchmark count connections.
Relay::Relay(const std::string& listenAddress, int serverPort, std::chrono::microseconds delay) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> args{self, kRelayFlag, listenAddress, std::to_string(serverPort),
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

Relay::~Relay() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

int Relay::TakeConnections() const {
  int total = 0;
  char bytes[256];
  for (ssize_t got; (got = read(events_.get(), bytes, sizeof bytes)) > 0;) total += static_cast<int>(got);
  return total;
}

std::unique_ptr<BenchLan> BenchLan::Create(const std::string& program, std::string* why) {
  auto lan = test::NamespaceLan::Create(why);
  if (!lan) return nullptr;
  std::unique_ptr<BenchLan> bench(new BenchLan());
  bench->lan_ = std::move(lan);
  bench->Start(program);
  return bench;
}

void BenchLan::Start(const std::string& program) {
  client_ = machine(*lan_, kLanClientAddress);
  serverHost_ = machine(*lan_, kLanServerAddress);
  limitRate(client_);
  limitRate(serverHost_);
  lum::mac::PrepareHttp();
  if (!lum::mac::StartVips()) die("libvips did not start");

  dir_ = makeScratchDir(program.c_str());
  const fs::path photos = dir_ / "photos" / kLanOrderId / kLanLineId;
  fs::create_directories(photos);
  Clock::time_point phase = Clock::now();
  onEveryCore(kLanPhotos, [&](int i) {
    writePhoto(photos / ("IMG_" + std::to_string(10000 + i) + ".jpg"), static_cast<unsigned>(i));
  });
  std::printf("%s: %d photos made in %.1f s\n", program.c_str(), kLanPhotos, seconds(Clock::now() - phase));

  // The server answers on its own loopback only: the client reaches it
  // through the relay alone. Its log of every request goes to a file.
  inNamespace(serverHost_, [&] {
    test::PhotoServerProcess::Options options;
    options.photos = dir_ / "photos";
    options.control = false;
    const int terminal = dup(STDERR_FILENO);
    const UniqueFd log(open((dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    dup2(log.get(), STDERR_FILENO);
    server_ = std::make_unique<test::PhotoServerProcess>(options);
    dup2(terminal, STDERR_FILENO);
    close(terminal);
    relay_ = std::make_unique<Relay>(kLanServerAddress, server_->port(),
                                     std::chrono::duration_cast<std::chrono::microseconds>(kLanOneWayDelay));
    phase = Clock::now();
    ids_ = manifestPhotoIds(server_->baseUrl());
    bytes_ = warmPreviewStore(server_->baseUrl(), ids_);
    std::printf("%s: the server made %d previews and thumbnails in %.1f s\n", program.c_str(), kLanPhotos,
                seconds(Clock::now() - phase));
  });
}

BenchLan::~BenchLan() {
  relay_.reset();
  if (server_ && server_->stop() != 0) die("lum-photo-server did not stop cleanly");
  if (!dir_.empty()) fs::remove_all(dir_);
}

std::string BenchLan::baseUrl() const {
  return std::string("http://") + kLanServerAddress + ":" + std::to_string(relay_->port());
}

}  // namespace lum::bench
