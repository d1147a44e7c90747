#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "discovery_responder.h"
#include "json.h"
#include "namespace_lan.h"
#include "photo_server_process.h"
#include "network/discovery.h"
#include "network/ipv4.h"
#include "program_run.h"
#include "temp_dir.h"

// The network handlers through lum-host on a LAN of network namespaces made
// by each test: the client is 10.77.0.1/24, the studio's machines follow.
namespace lum::mac {
namespace {

using namespace std::chrono_literals;
using test::DiscoveryResponder;

constexpr char kClientAddress[] = "10.77.0.1/24";

class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    lan_ = test::NamespaceLan::Create(&why);
    if (!lan_) GTEST_SKIP() << "cannot build a LAN of network namespaces here: " << why;
    client_ = Machine({kClientAddress});
  }

  std::string Machine(const std::vector<std::string>& addresses) const {
    std::string why;
    std::string name = lan_->AddMachine(addresses, &why);
    EXPECT_FALSE(name.empty()) << why;
    return name;
  }

  void Ip(const std::string& machine, const std::vector<std::string>& args) const {
    std::string why;
    EXPECT_TRUE(lan_->IpIn(machine, args, &why)) << why;
  }

  // A TCP listener on every address of `machine`.
  static UniqueFd Listen(const std::string& machine, int port) {
    UniqueFd socket;
    std::string why;
    EXPECT_TRUE(test::runInNamespace(machine, [&] { socket = test::listenTcp("0.0.0.0", &port); }, &why)) << why;
    EXPECT_TRUE(socket.valid()) << "cannot listen on port " << port << " of " << machine;
    return socket;
  }

  // lum-photo-server on every address of `machine`, on the photo server's
  // ports unless `args` say otherwise.
  static std::unique_ptr<test::PhotoServerProcess> Serve(const std::string& machine,
                                                         const std::vector<std::string>& args) {
    test::PhotoServerProcess::Options options;
    options.host = "0.0.0.0";
    options.args = {"--port", "18765", "--discovery-port", "18766"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    std::unique_ptr<test::PhotoServerProcess> server;
    std::string why;
    EXPECT_TRUE(test::runInNamespace(
        machine, [&] { server = std::make_unique<test::PhotoServerProcess>(options); }, &why))
        << why;
    return server;
  }

  // The handler's answer, run by lum-host inside the client's namespace (or
  // `machine`'s).
  Json Call(const std::string& method, const std::string& params, const std::string& machine = {}) const {
    test::ProgramOutcome outcome;
    std::string why;
    EXPECT_TRUE(test::runInNamespace(
        machine.empty() ? client_ : machine,
        [&] { outcome = test::runProgram(LUM_HOST_BINARY, {"call", method, params}); }, &why))
        << why;
    EXPECT_EQ(outcome.status, 0) << method << " " << params << ": " << outcome.out << outcome.err;
    std::string error;
    Json answer = Json::parse(outcome.out, &error);
    EXPECT_TRUE(error.empty()) << error << ": " << outcome.out;
    return answer;
  }

  // One line per row: "hostname ip:port source", with " local" for local
  // rows; whole rows are checked in BroadcastRowsComeInArrivalOrder and
  // AServerOnThisMachineIsListedTwice.
  std::vector<std::string> Discover(const std::string& params = "{}", const std::string& machine = {}) const {
    const Json rows = Call("discover_photo_server", params, machine);
    EXPECT_TRUE(rows.isArray()) << rows.dump();
    std::vector<std::string> lines;
    for (const Json& row : rows.items()) {
      EXPECT_EQ(row["isLocal"].asBool(), row["is_local"].asBool(true)) << row.dump();
      lines.push_back(row["hostname"].asString() + " " + row["ip"].asString() + ":" +
                      std::to_string(row["port"].asInt()) + " " + row["source"].asString() +
                      (row["isLocal"].asBool() ? " local" : ""));
    }
    return lines;
  }

  test::TempHome home_;
  std::unique_ptr<test::NamespaceLan> lan_;
  std::string client_;
};

TEST_F(LanTest, PingReachesAMachineOfTheLanOnly) {
  Machine({"10.77.0.2/24"});
  const struct {
    const char* host;
    bool reachable;
  } cases[] = {
      {"10.77.0.2", true},
      {" 10.77.0.2\n", true},
      {"10.77.0.99", false},
      {"127.0.0.1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("test_host_reachable", Json(Json::Object{{"host", Json(c.host)}}).dump()).asBool(!c.reachable),
              c.reachable)
        << c.host;
  }
}

TEST_F(LanTest, InterfacesAreTheUpIpv4AddressesWithTheirBroadcast) {
  // A second address on eth0, and an interface that is down.
  Ip(client_, {"addr", "add", "10.78.0.1/16", "brd", "+", "dev", "eth0"});
  Ip(client_, {"link", "add", "down0", "type", "veth", "peer", "name", "down1"});
  Ip(client_, {"addr", "add", "10.79.0.1/24", "brd", "+", "dev", "down0"});
  std::vector<std::string> listed;
  std::string why;
  const bool entered = test::runInNamespace(client_, [&] {
    for (const Ipv4Interface& entry : ListIpv4Interfaces()) {
      listed.push_back(entry.address + (entry.isLoopback ? " loopback" : "") +
                       (entry.canBroadcast ? " broadcast " + entry.broadcast : ""));
    }
  }, &why);
  ASSERT_TRUE(entered) << why;
  EXPECT_EQ(listed, (std::vector<std::string>{"127.0.0.1 loopback", "10.77.0.1 broadcast 10.77.0.255",
                                              "10.78.0.1 broadcast 10.78.255.255"}));
}

TEST_F(LanTest, BroadcastRowsComeInArrivalOrder) {
  const std::string slow = Machine({"10.77.0.2/24"});
  const std::string quick = Machine({"10.77.0.3/24"});
  const auto slowHttp = Listen(slow, 18765);
  const auto quickHttp = Listen(quick, 18765);
  const DiscoveryResponder slowServer(
      slow, {{R"({"hostname":"studio-a","port":18765,"ips":[{"ip":"10.77.0.2"}]})"}, 300ms, {}});
  const DiscoveryResponder quickServer(quick, {{R"({"hostname":"studio-b"})"}, 0ms, {}});

  const Json rows = Call("discover_photo_server", "{}");
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows.at(0).dump(),
            R"({"hostname":"studio-b","ip":"10.77.0.3","port":18765,"isLocal":false,"is_local":false,)"
            R"("source":"broadcast"})");
  EXPECT_EQ(rows.at(1)["hostname"].asString(), "studio-a");
  EXPECT_EQ(rows.at(1)["ip"].asString(), "10.77.0.2");
}

TEST_F(LanTest, RepeatedHostnamesAndAddressesGiveOneRow) {
  const std::string first = Machine({"10.77.0.2/24"});
  const std::string twin = Machine({"10.77.0.3/24"});
  const std::string pointer = Machine({"10.77.0.4/24"});
  const std::string last = Machine({"10.77.0.5/24"});
  const auto firstHttp = Listen(first, 18765);
  const auto twinHttp = Listen(twin, 18765);
  const auto lastHttp = Listen(last, 18765);
  const DiscoveryResponder firstServer(first, {{R"({"hostname":"studio"})"}, 0ms, {}});
  const DiscoveryResponder twinServer(twin, {{R"({"hostname":"studio"})"}, 200ms, {}});
  // Nothing listens on its own address: its reply leads to the first server.
  const DiscoveryResponder pointerServer(pointer,
                                         {{R"({"hostname":"other","ips":[{"ip":"10.77.0.2"}]})"}, 400ms, {}});
  const DiscoveryResponder lastServer(last, {{R"({"hostname":"studio-last"})"}, 600ms, {}});
  EXPECT_EQ(Discover(), (std::vector<std::string>{"studio 10.77.0.2:18765 broadcast",
                                                  "studio-last 10.77.0.5:18765 broadcast"}));
}

TEST_F(LanTest, ALinkLocalSenderIsReachedAtItsListedAddress) {
  // The client routes link-local addresses too, so the sender's own
  // address would connect if it were tried.
  Ip(client_, {"route", "add", "169.254.0.0/16", "dev", "eth0"});
  const std::string server = Machine({"10.77.0.4/24", "169.254.3.4/16"});
  const auto http = Listen(server, 18765);
  const DiscoveryResponder responder(
      server, {{R"({"hostname":"studio-ll","ips":[{"ip":"169.254.3.4"},{"ip":"10.77.0.4"}]})"}, 0ms, "169.254.3.4"});
  EXPECT_EQ(Discover(), std::vector<std::string>{"studio-ll 10.77.0.4:18765 broadcast"});
}

TEST_F(LanTest, AServerOnThisMachineIsListedTwiceWhateverTheTimeoutGiven) {
  const auto server = Serve(client_, {"--hostname", "studio-here"});
  // Timeouts that are not positive numbers mean the default budget, which
  // leaves time for the health check of this machine.
  for (const char* params : {"{}", R"({"timeoutMs":0})", R"({"timeoutMs":-5})", R"({"timeoutMs":"abc"})"}) {
    const Json rows = Call("discover_photo_server", params);
    ASSERT_EQ(rows.size(), 2u) << params << ": " << rows.dump();
    EXPECT_EQ(rows.at(0).dump(),
              R"({"hostname":"本机","ip":"127.0.0.1","port":18765,"isLocal":true,"is_local":true,)"
              R"("source":"localhost"})")
        << params;
    EXPECT_EQ(rows.at(1).dump(),
              R"({"hostname":"studio-here","ip":"10.77.0.1","port":18765,"isLocal":false,"is_local":false,)"
              R"("source":"broadcast"})")
        << params;
  }
}

TEST_F(LanTest, AServerIsTriedAndListedOnThePortItsReplyGives) {
  const std::string machine = Machine({"10.77.0.2/24"});
  const auto server = Serve(machine, {"--port", "8080", "--hostname", "studio-8080"});
  EXPECT_EQ(Discover(), std::vector<std::string>{"studio-8080 10.77.0.2:8080 broadcast"});
}

TEST_F(LanTest, TheScanFindsHealthyServersThatDoNotAnswerTheQuery) {
  const std::string high = Machine({"10.77.0.200/24"});
  const std::string middle = Machine({"10.77.0.150/24"});
  const std::string failing = Machine({"10.77.0.20/24"});
  const std::string mute = Machine({"10.77.0.30/24"});
  const auto highServer = Serve(high, {"--discovery-port", "0"});
  const auto middleServer = Serve(middle, {"--discovery-port", "0"});
  const auto failingServer = Serve(failing, {"--discovery-port", "0"});
  std::string why;
  ASSERT_TRUE(test::runInNamespace(
      failing, [&] { failingServer->addFault(Json::parse(R"({"match":"/api/health","status":404})", nullptr)); },
      &why))
      << why;
  // Open, but no HTTP.
  const auto muteHttp = Listen(mute, 18765);
  EXPECT_EQ(Discover(), (std::vector<std::string>{"10.77.0.150 10.77.0.150:18765 scan",
                                                  "10.77.0.200 10.77.0.200:18765 scan"}));
}

// Thirty addresses that accept and never answer: their health checks run at
// once, so the scan still finds the healthy server and ends within the
// budget.
TEST_F(LanTest, MuteAddressesDoNotHoldTheScanPastTheBudget) {
  std::vector<std::string> addresses;
  for (int host = 100; host < 130; ++host) addresses.push_back("10.77.0." + std::to_string(host) + "/24");
  const std::string mute = Machine(addresses);
  const auto muteHttp = Listen(mute, 18765);
  const std::string healthy = Machine({"10.77.0.200/24"});
  const auto server = Serve(healthy, {"--discovery-port", "0"});
  constexpr int kBudgetMs = 3000;
  Json::Array rows;
  std::chrono::steady_clock::duration took{};
  std::string why;
  ASSERT_TRUE(test::runInNamespace(client_, [&] {
    const auto start = std::chrono::steady_clock::now();
    rows = DiscoverPhotoServers(kBudgetMs);
    took = std::chrono::steady_clock::now() - start;
  }, &why)) << why;
  ASSERT_EQ(rows.size(), 1u) << Json(rows).dump();
  EXPECT_EQ(rows[0]["ip"].asString(), "10.77.0.200");
  // One after the other, the checks took 15 s against 2 s.
  EXPECT_LT(took, std::chrono::milliseconds(kBudgetMs) + 300ms);
}

TEST_F(LanTest, AClientWithOnlyALinkLocalAddressRunsNoScan) {
  const std::string linkLocalClient = Machine({"169.254.10.10/16"});
  const std::string neighbour = Machine({"169.254.10.20/16"});
  // A scan of 169.254.10.0/24 would find it.
  const auto server = Serve(neighbour, {"--discovery-port", "0"});
  EXPECT_EQ(Discover("{}", linkLocalClient), std::vector<std::string>{});
}

TEST_F(LanTest, AReplyWhoseAddressesAllRefuseGivesNoRow) {
  // This machine listens on the reply's port: loopback and wildcard
  // addresses, and every other name and spelling of this machine, would
  // connect here (and the page would hand the token to whatever listens),
  // and must not be taken.
  const auto here = Listen(client_, 18800);
  const std::string ghost = Machine({"10.77.0.2/24"});
  const DiscoveryResponder responder(
      ghost, {{R"({"hostname":"ghost","port":18800,"ips":[{"ip":"127.0.0.1"},{"ip":"0.0.0.0"},)"
               R"({"ip":"255.255.255.255"},{"ip":"10.77.0.99"},{"ip":7},{},{"ip":"localhost"},{"ip":"0"},)"
               R"({"ip":"0x7f000001"},{"ip":"2130706433"},{"ip":"0177.0.0.1"},{"ip":"127.1"},)"
               R"({"ip":"::ffff:127.0.0.1"},{"ip":"::1"},{"ip":"10.77.0.1\u0000x"}]})"},
              0ms,
              {}});
  EXPECT_EQ(Discover(), std::vector<std::string>{});
}

// A name in a reply is never looked up: with a name server that never
// answers, a lookup would hold the discovery for seconds past its budget.
TEST_F(LanTest, NamesInAReplyAreNeverLookedUp) {
  const std::string nameServer = Machine({"10.77.0.53/24"});
  UniqueFd silentDns;
  std::string why;
  ASSERT_TRUE(test::runInNamespace(nameServer, [&] { silentDns = test::bindUdp("10.77.0.53", 53); }, &why)) << why;
  ASSERT_TRUE(silentDns.valid());
  const std::string server = Machine({"10.77.0.2/24"});
  const DiscoveryResponder responder(
      server, {{R"({"hostname":"named","ips":[{"ip":"photo-server.studio"},{"ip":"studio"}]})"}, 0ms, {}});
  std::vector<std::string> rows{"not run"};
  std::chrono::steady_clock::duration took{};
  const bool ran = test::runWithResolvConf("nameserver 10.77.0.53\noptions timeout:5 attempts:1\n", [&] {
    const auto start = std::chrono::steady_clock::now();
    rows = Discover(R"({"timeoutMs":1500})");
    took = std::chrono::steady_clock::now() - start;
  }, &why);
  if (!ran) GTEST_SKIP() << why;
  EXPECT_EQ(rows, std::vector<std::string>{});
  pollfd query{silentDns.get(), POLLIN, 0};
  EXPECT_EQ(poll(&query, 1, 0), 0) << "a name was looked up";
  // The budget and lum-host's start; a lookup would wait 5 s.
  EXPECT_LT(took, 4s);
}

TEST_F(LanTest, SilentAddressesOfAReplyAreNotTriedPastTheQueryWindow) {
  std::string silent;
  for (int host = 100; host < 120; ++host) silent += R"({"ip":"10.77.0.)" + std::to_string(host) + R"("},)";
  const std::string server = Machine({"10.77.0.2/24"});
  const DiscoveryResponder responder(server, {{R"({"hostname":"slow","ips":[)" + silent + "{}]}"}, 0ms, {}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Discover(), std::vector<std::string>{});
  // Twenty addresses tried to their 800 ms limit each would take 16 s; the
  // query window, the scan and lum-host's start take under 4.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(LanTest, MalformedRepliesAreIgnored) {
  const std::string server = Machine({"10.77.0.2/24"});
  const auto http = Listen(server, 18765);
  std::string oversized = R"({"hostname":"big","padding":")" + std::string(3000, 'x') + R"("})";
  const DiscoveryResponder responder(
      server, {{
                   "not json",
                   "[1,2]",
                   R"({"hostname":""})",
                   R"({"hostname":7})",
                   R"({"port":18765})",
                   R"({"hostname":"trailing"} x)",
                   oversized,
                   // Ports that a 16-bit conversion would turn into 18765.
                   R"({"hostname":"wrapped","port":84301})",
                   R"({"hostname":"negative","port":-46771})",
                   R"({"hostname":"huge","port":1e400})",
                   R"({"hostname":"studio-ok","port":"8080"})",
               },
               0ms,
               {}});
  EXPECT_EQ(Discover(), std::vector<std::string>{"studio-ok 10.77.0.2:18765 broadcast"});
}

}  // namespace
}  // namespace lum::mac
