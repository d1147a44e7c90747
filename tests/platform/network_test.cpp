/*
 * Checks the network code's parts one by one, mostly on loopback, where different 127.x.y.z
 * addresses stand in for different machines. CannedHttp plays a server that answers or stays
 * silent, PingTest replaces the ping program with a script that records its arguments, and
 * NetworkHandlersTest goes through the dispatcher with JSON text in and out. Time limits are
 * tested against generous upper bounds, so a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "command_dispatcher.h"
#include "unique_fd.h"
#include "fake_opener.h"
#include "json.h"
#include "namespace_lan.h"
#include "network.h"
#include "network/discovery.h"
#include "network/health_check.h"
#include "network/ipv4.h"
#include "network/ping.h"
#include "network/subnet_scan.h"
#include "network/tcp_probe.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::listenTcp;

// Waits up to `ms` for `fd` to become readable.
bool Readable(int fd, int ms) {
  // A peer that closed counts as readable too: true means that the next recv or accept has
  // something to report, not that bytes are there.
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, ms) == 1;
}

// A loopback HTTP stand-in for the health check: reads each request head
// and answers it with a fixed text, or with nothing at all. It listens on
// `address` (any 127.x.y.z is this machine) and `port`, a free one for 0.
class CannedHttp {
 public:
  explicit CannedHttp(std::string answer, bool silent = false, const std::string& address = "127.0.0.1", int port = 0)
      : port_(port), listener_(listenTcp(address, &port_)), answer_(std::move(answer)), silent_(silent) {
    // Started once the members Serve uses are initialised. The listener is already open, so a
    // client may connect before the thread first runs; the kernel queues it.
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedHttp() {
    // Serve looks at stop_ between waits. An idle loop ends within about 20 ms, but a client that
    // stalls in the middle of its request head can hold the join for 2 s.
    stop_ = true;
    thread_.join();
  }

  int port() const { return port_; }
  // Returns a copy made under the lock, because Serve writes from its own thread. Only the latest
  // request is kept; the text is empty until one has been read.
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void Serve() {
    while (!stop_) {
      if (!Readable(listener_.get(), 20)) continue;
      const UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string head;
      char buffer[512];
      // A head may arrive in pieces, so reading goes on to the blank line. It also ends when the
      // client closes or sends nothing for 2 s, and request_ then holds whatever came.
      while (head.find("\r\n\r\n") == std::string::npos && Readable(connection.get(), 2000)) {
        const ssize_t n = recv(connection.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        // Stored before the answer goes out, so a client that has its answer, or sees the
        // connection close after an empty one, already finds its request in request().
        std::lock_guard lock(mutex_);
        request_ = head;
      }
      if (!silent_) {
        // MSG_NOSIGNAL turns a client that has already gone into an error result instead of a
        // SIGPIPE that would end the test program. Leaving the iteration then closes the
        // connection.
        send(connection.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
        continue;
      }
      // Silent: hold the connection until the client gives up.
      while (!stop_ && !(Readable(connection.get(), 20) && recv(connection.get(), buffer, 1, 0) <= 0)) {
      }
    }
  }

  // Must stay declared before listener_: members are initialised in declaration order, and
  // listenTcp reads the wanted port from here and writes the chosen one back.
  int port_ = 0;
  UniqueFd listener_;
  std::string answer_;
  bool silent_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The refused answers come close to a healthy one: "2000" begins with 200, and the SSH banner has
// 200 as its second word but no HTTP version. The empty answer is a connection closed without a
// byte. The request is compared whole, so a change to its headers fails here as well.
TEST(HttpHealth, NeedsAnHttpStatusLineWithStatus200) {
  const struct {
    const char* answer;
    bool healthy;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}", true},
      {"HTTP/1.0 200 OK\r\n\r\n", true},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n", false},
      {"HTTP/1.1 2000 Odd\r\n\r\n", false},
      {"SSH-2.0-OpenSSH 200 \r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const CannedHttp server(c.answer);
    EXPECT_EQ(HttpHealthOk("127.0.0.1", server.port(), 2000), c.healthy) << c.answer;
    EXPECT_EQ(server.request(), "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
}

TEST(HttpHealth, GivesUpOnASilentServerAtItsLimit) {
  const CannedHttp server("", true);
  const auto start = std::chrono::steady_clock::now();
  // The server reads the request and keeps the connection open, so only the check's own 300 ms
  // limit can end the call.
  EXPECT_FALSE(HttpHealthOk("127.0.0.1", server.port(), 300));
  // Loose: the point is that it does not wait for the server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Silent servers hold their own checks only: all run at once, so the one
// healthy server among them is found within one check's limit.
TEST(HttpHealth, ChecksRunAtOnceAndNoneStartsAtTheDeadline) {
  constexpr char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";
  // Picks the free port that the silent servers then bind on their own addresses, because
  // HealthyAddresses takes one port for all addresses.
  const CannedHttp healthy(kOk, false, "127.0.0.9");
  std::vector<std::unique_ptr<CannedHttp>> silent;
  std::vector<std::string> addresses;
  for (int host = 10; host < 16; ++host) {
    addresses.push_back("127.0.0." + std::to_string(host));
    silent.push_back(std::make_unique<CannedHttp>("", true, addresses.back(), healthy.port()));
  }
  addresses.push_back("127.0.0.9");
  // A name among the addresses must add nothing to the result and must not disturb the other
  // checks.
  addresses.push_back("localhost");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HealthyAddresses(addresses, healthy.port(), 1000, SteadyClock::time_point::max()),
            std::vector<std::string>{"127.0.0.9"});
  // One after the other, the silent ones would take six seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // This server is healthy, so the empty list can only come from the deadline, which has been
  // reached by the time it is compared. The empty request() tells a check that never started from
  // an answer that was thrown away.
  const CannedHttp unseen(kOk);
  EXPECT_TRUE(HealthyAddresses({"127.0.0.1"}, unseen.port(), 1000, SteadyClock::now()).empty());
  EXPECT_EQ(unseen.request(), "");
}

// Refused spellings such as 2130706433, which is 127 * 2^24 + 1, would reach the open listener
// under a looser parser. Using the listener's own port in those rows makes the refusal visible,
// where a closed port would hide it.
TEST(ConnectTcp, ConnectsOnlyToAListeningPortInRange) {
  int port = 0;
  const UniqueFd listener = listenTcp("127.0.0.1", &port);
  ASSERT_TRUE(listener.valid());
  int closedPort = 0;
  listenTcp("127.0.0.1", &closedPort);  // closed again at once: nothing listens there
  const struct {
    std::string host;
    int port;
    bool connects;
  } cases[] = {
      {"127.0.0.1", port, true},
      // Only dotted quads: names are never looked up, and other spellings
      // of this machine's address are no address.
      {"localhost", port, false},
      {"2130706433", port, false},
      {"0x7f000001", port, false},
      {"127.1", port, false},
      {"::ffff:127.0.0.1", port, false},
      {"127.0.0.1", closedPort, false},
      {"127.0.0.1", 0, false},
      {"127.0.0.1", -1, false},
      // Would wrap around to `port` if passed on as text.
      {"127.0.0.1", port + 65536, false},
      {"", port, false},
  };
  for (const auto& c : cases) {
    const UniqueFd socket(ConnectTcp(c.host, c.port, 1000));
    EXPECT_EQ(socket.valid(), c.connects) << c.host << ":" << c.port;
    if (!socket.valid()) continue;
    // Handed back in blocking mode.
    EXPECT_EQ(fcntl(socket.get(), F_GETFL) & O_NONBLOCK, 0) << c.host;
  }
}

TEST(SubnetProbe, FindsTheOpenAddressesOfThe24InProbeOrder) {
  // Every 127.0.0.x is this machine: listeners on two of them stand in for
  // two machines of a LAN, in different batches.
  int port = 0;
  const UniqueFd high = listenTcp("127.0.0.200", &port);
  // Takes over the port the first listener was given. The higher address was opened first, so the
  // expected order, 7 before 200, cannot come from the order of opening.
  const UniqueFd low = listenTcp("127.0.0.7", &port);
  ASSERT_TRUE(high.valid() && low.valid()) << "port " << port;
  const auto soon = SteadyClock::now() + 2500ms;
  EXPECT_EQ(ProbeSubnet("127.0.0.", port, soon), (std::vector<std::string>{"127.0.0.7", "127.0.0.200"}));
  // The listeners are still open here, so an empty result shows the reached deadline at work. The
  // last call has time left, but its prefix forms no address.
  EXPECT_TRUE(ProbeSubnet("127.0.0.", port, SteadyClock::now()).empty());
  EXPECT_TRUE(ProbeSubnet("not-an-address.", port, soon).empty());
}

TEST(Ipv4, UnusableAddressesAreLoopbackLinkLocalAndTheWildcards) {
  const struct {
    const char* address;
    bool unusable;
  } cases[] = {
      {"", true},           {"0.0.0.0", true},       {"255.255.255.255", true}, {"127.0.0.1", true},
      {"127.8.9.10", true}, {"169.254.3.4", true},   {"192.168.1.20", false},   {"10.0.0.1", false},
      {"169.25.1.1", false}, {"1.127.0.0", false},   {"0.1.2.3", true},         {"224.0.0.1", true},
      {"240.1.2.3", true},  {"223.255.255.254", false},
      // This machine under other names and spellings.
      {"localhost", true},  {"0", true},             {"0x7f000001", true},      {"2130706433", true},
      {"0177.0.0.1", true}, {"127.1", true},         {"::ffff:127.0.0.1", true}, {"::1", true},
      // Not quite a dotted quad.
      {"10.0.0.010", true}, {" 10.0.0.1", true},     {"10.0.0.1 ", true},       {"10.0.0.256", true},
      {"photo-server.studio", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUnusableHostAddress(c.address), c.unusable) << c.address;
  // The explicit length keeps the zero byte: eight characters of address, the zero and "x" make
  // ten. A check that stopped at the zero would see a usable 10.0.0.1.
  EXPECT_TRUE(IsUnusableHostAddress(std::string("10.0.0.1\0x", 10)));
}

TEST(Ipv4, ListsTheLoopbackAddress) {
  bool found = false;
  for (const Ipv4Interface& entry : ListIpv4Interfaces()) {
    if (entry.address != "127.0.0.1") continue;
    found = true;
    EXPECT_TRUE(entry.isLoopback);
    EXPECT_FALSE(entry.canBroadcast);
  }
  EXPECT_TRUE(found);
}

// Compares the dumped text rather than single members, so a changed order fails too. The one flag
// passed in appears under both isLocal and is_local.
TEST(Discovery, ServerRowsCarryTheirMembersInOrder) {
  EXPECT_EQ(MakeServerRow("studio", "10.0.0.2", 8080, false, "broadcast").dump(),
            R"({"hostname":"studio","ip":"10.0.0.2","port":8080,"isLocal":false,"is_local":false,)"
            R"("source":"broadcast"})");
  EXPECT_EQ(MakeServerRow("本机", "127.0.0.1", 18765, true, "localhost").dump(),
            R"({"hostname":"本机","ip":"127.0.0.1","port":18765,"isLocal":true,"is_local":true,)"
            R"("source":"localhost"})");
}

// Each text is parsed as JSON first, so "abc" is a string and true a boolean, and neither is a
// number. Fractions are cut off: 2500.9 gives 2500, while 0.5 gives 0 and so the default. 1e300
// does not fit an int and is held at INT_MAX.
TEST(Discovery, BudgetIsAPositiveIntegerOrSixSeconds) {
  const struct {
    const char* timeoutMs;
    int budget;
  } cases[] = {
      {"null", 6000}, {"0", 6000},       {"-5", 6000},   {"\"abc\"", 6000}, {"true", 6000},
      {"0.5", 6000},  {"2500.9", 2500},  {"600", 600},   {"1e300", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(DiscoveryBudgetMs(Json::parse(c.timeoutMs, nullptr)), c.budget) << c.timeoutMs;
}

// A stand-in ping that records its arguments and prints prepared output,
// then fails: the answer must come from the output, not the exit status.
class PingTest : public ::testing::Test {
 protected:
  // Starting the script needs the execute permission, which owner_all includes.
  PingTest() : program_(dir_.writeFile("ping", kScript)) { fs::permissions(program_, fs::perms::owner_all); }

  void Prepare(const std::string& out, const std::string& err) const {
    dir_.writeFile("ping.out", out);
    dir_.writeFile("ping.err", err);
    // Removes the record of an earlier run, so that Arguments() cannot mistake it for the next
    // one.
    fs::remove(dir_.path() / "ping.args");
  }
  // The arguments of the last run; empty when nothing ran.
  std::vector<std::string> Arguments() const {
    if (!fs::exists(dir_.path() / "ping.args")) return {};
    std::istringstream in(test::readFile(dir_.path() / "ping.args"));
    std::vector<std::string> arguments;
    // The script ends each argument with a zero byte, so spaces and newlines inside one survive:
    // "studio pc" comes back as a single entry.
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
  }

  // The script builds its file names from $0, its own path, so "ping.out" and the others are found
  // beside it in dir_.
  static constexpr char kScript[] = R"(#!/bin/sh
printf '%s\0' "$@" > "$0.args"
cat "$0.out"
cat "$0.err" >&2
exit 1
)";
  // Declared before program_, whose initialiser writes the script into this directory.
  test::TempDir dir_;
  fs::path program_;
};

// Either stream can prove a reply, in any letter case: "TTL=128" on the output and "64 BYTES FROM"
// on the error stream both count. A byte that is not UTF-8 empties its own stream only, so "64
// bytes from" beside \xff is lost, while "ttl=64" on the other stream still counts.
TEST_F(PingTest, AnswersFromTheOutputWhateverTheExitStatus) {
  const struct {
    std::string host;
    std::string out;
    std::string err;
    bool reachable;
  } cases[] = {
      {"10.0.0.5", "PING 10.0.0.5 56(84) bytes of data.\n64 bytes from 10.0.0.5: icmp_seq=1 ttl=64 time=0.1 ms\n", "",
       true},
      {"10.0.0.5", "Reply from 10.0.0.5: bytes=32 time<1ms TTL=128\n", "", true},
      {"10.0.0.5", "", "64 BYTES FROM 10.0.0.5\n", true},
      {"10.0.0.9", "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n", "", false},
      {"nowhere.invalid", "", "ping: nowhere.invalid: Name or service not known\n", false},
      // Each output that is not UTF-8 reads as empty.
      {"10.0.0.5", "64 bytes from 10.0.0.5 \xff\n", "", false},
      {"10.0.0.5", "\xff", "ttl=64\n", true},
  };
  for (const auto& c : cases) {
    Prepare(c.out, c.err);
    // Starts as the opposite of the expected answer, so a Ping that never sets it fails.
    bool reachable = !c.reachable;
    std::string error;
    ASSERT_TRUE(Ping(program_, c.host, &reachable, &error)) << error;
    EXPECT_EQ(reachable, c.reachable) << c.out << c.err;
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"-c", "1", "-W", "1", c.host})) << c.out << c.err;
  }
  EXPECT_TRUE(test::awaitNoZombieChildren());
}

TEST_F(PingTest, RefusesHostsThatAreNotPlainNamesWithoutRunningIt) {
  // This output reads as a reply, so a host is reported unreachable below only if the script did
  // not run.
  Prepare("64 bytes from x ttl=1\n", "");
  const struct {
    std::string host;
    std::vector<std::string> arguments;  // empty: ping must not run
  } cases[] = {
      {"", {}},
      {"  \t\r\n", {}},
      {"-c", {}},
      {"  -f 10.0.0.5", {}},
      {"\xff\xfe", {}},
      {std::string("10.0.0.5\0-f", 11), {}},
      {" \t10.0.0.5\r\n", {"-c", "1", "-W", "1", "10.0.0.5"}},
      {"studio pc", {"-c", "1", "-W", "1", "studio pc"}},
  };
  for (const auto& c : cases) {
    fs::remove(dir_.path() / "ping.args");
    bool reachable = true;
    std::string error;
    ASSERT_TRUE(Ping(program_, c.host, &reachable, &error)) << error;
    EXPECT_EQ(reachable, !c.arguments.empty()) << c.host;
    EXPECT_EQ(Arguments(), c.arguments) << c.host;
  }
}

// A false return is kept for a program that could not be started. A refused or silent host returns
// true with `reachable` false, as the tests above expect.
TEST_F(PingTest, AProgramThatCannotStartIsAFailure) {
  bool reachable = true;
  std::string error;
  EXPECT_FALSE(Ping((dir_.path() / "missing").string(), "10.0.0.5", &reachable, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(reachable);
}

TEST(Ping, TheSystemProgramIsAnAbsolutePath) {
  EXPECT_TRUE(fs::path(SystemPingProgram()).is_absolute()) << SystemPingProgram();
  // Equal addresses show that both calls refer to one stored string, so a reference to it stays
  // usable between calls.
  EXPECT_EQ(&SystemPingProgram(), &SystemPingProgram());
}

class NetworkHandlersTest : public ::testing::Test {
 protected:
  NetworkHandlersTest() { RegisterNetwork(dispatcher_); }
  Json Call(const std::string& method, const std::string& params) const {
    return Json::parse(dispatcher_.Dispatch(method, params), nullptr);
  }
  CommandDispatcher dispatcher_;
};

// Compares the raw answer text, so null or an error object does not pass for false. A host that is
// a number or an array is treated like a refused name.
TEST_F(NetworkHandlersTest, ReachabilityOfRefusedHostsIsFalse) {
  for (const char* params : {R"({"host":"  "})", R"({"host":"-c"})", R"({"host":5})", R"({"host":[]})"}) {
    EXPECT_EQ(dispatcher_.Dispatch("test_host_reachable", params), "false") << params;
  }
}

TEST_F(NetworkHandlersTest, IdentityNamesThisMachineAndTheBuildVersion) {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer's last byte is kept out of the call and stays zero, so the name is terminated
  // whatever gethostname writes.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const Json identity = Call("get_photo_client_identity", "{}");
  std::vector<std::string> keys;
  for (const auto& [key, value] : identity.members()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"clientId", "clientName", "version"}));
  EXPECT_EQ(identity["clientId"].asString(), name);
  EXPECT_EQ(identity["clientName"].asString(), name);
  EXPECT_EQ(identity["version"].asString(), build::kVersion);
}

// The host name is set in a UTS namespace of a thread of our own, so the
// machine's name never changes.
TEST_F(NetworkHandlersTest, IdentityTrimsTheHostNameAndNamesAnUnnamedMachine) {
  const struct {
    std::string hostName;
    std::string clientName;
  } cases[] = {
      {"", "未知客户端"},
      {" \t\r\n", "未知客户端"},
      {" studio-7\n", "studio-7"},
      {"前台电脑", "前台电脑"},
  };
  std::string why;
  std::vector<Json> answers;
  std::thread([&] {
    if (unshare(CLONE_NEWUTS) != 0) {
      why = std::string("unshare(CLONE_NEWUTS): ") + strerror(errno);
      return;
    }
    for (const auto& c : cases) {
      // A failed sethostname does not stop the loop, so `answers` still gets one entry per case;
      // `why` then skips the comparisons after the join.
      if (sethostname(c.hostName.data(), c.hostName.size()) != 0) why = strerror(errno);
      answers.push_back(Call("get_photo_client_identity", "{}"));
    }
  }).join();
  // Checked only after the join, when the thread no longer writes `why` or `answers`.
  if (!why.empty()) GTEST_SKIP() << "cannot name a machine of our own here: " << why;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i]["clientId"].asString(), cases[i].clientName) << cases[i].hostName;
    EXPECT_EQ(answers[i]["clientName"].asString(), cases[i].clientName) << cases[i].hostName;
  }
}

}  // namespace
}  // namespace lum::mac
