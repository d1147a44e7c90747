// Discovery on a LAN of network namespaces made for the run (root only;
// skipped elsewhere), nothing ever sent on the machine's own network:
// - discover_photo_server with nothing to find and the default budget, for a
//   client on one subnet and for one on six (where the budget, not the
//   scan, ends the search), against the budget plus 0.5 s (goal: at most
//   1.0x);
// - the subnet scan of a /24 holding one photo server (lum-photo-server
//   without its discovery listener), which must find it, against
//   `nmap -n -Pn -T5 -p 18765 --open` of the same /24 from the same machine
//   (goal: at most 1.0x the wall time).
//   network_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "command_timer.h"
#include "json.h"
#include "namespace_lan.h"
#include "network/discovery.h"
#include "network/subnet_scan.h"
#include "photo_server_process.h"

namespace {

using lum::bench::Sample;

constexpr int kDefaultBudgetMs = 6000;
constexpr double kAllowedSeconds = (kDefaultBudgetMs + 500) / 1000.0;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "network_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string machine(lum::test::NamespaceLan& lan, const std::vector<std::string>& addresses) {
  std::string why;
  std::string name = lan.AddMachine(addresses, &why);
  if (name.empty()) die(why);
  return name;
}

// Runs `work` inside the namespace `name`, timed.
template <typename Work>
Sample timeIn(const std::string& name, Work&& work) {
  Sample sample;
  std::string why;
  if (!lum::test::runInNamespace(name, [&] { sample = lum::bench::timeHere(work); }, &why)) die(why);
  return sample;
}

void discoverNothing(const std::string& title, const std::string& client, int rounds) {
  std::vector<Sample> samples;
  for (int round = 0; round < rounds; ++round) {
    samples.push_back(timeIn(client, [] {
      if (!lum::mac::DiscoverPhotoServers(kDefaultBudgetMs).empty()) die("found a server on an empty LAN");
    }));
  }
  const double wall = lum::bench::median(samples, &Sample::wall);
  std::printf("  %s (wall): ours %.1f ms, budget + 0.5 s %.1f ms, ratio %.2f (goal at most 1.0)\n", title.c_str(),
              wall * 1e3, kAllowedSeconds * 1e3, wall / kAllowedSeconds);
}

std::unique_ptr<lum::test::PhotoServerProcess> servePhotos(const std::string& name) {
  lum::test::PhotoServerProcess::Options options;
  options.host = "0.0.0.0";
  options.args = {"--port", std::to_string(lum::mac::kPhotoServerPort), "--discovery-port", "0"};
  std::unique_ptr<lum::test::PhotoServerProcess> server;
  std::string why;
  if (!lum::test::runInNamespace(
          name, [&] { server = std::make_unique<lum::test::PhotoServerProcess>(options); }, &why)) {
    die(why);
  }
  return server;
}

void scanAgainstNmap(const std::string& client, const std::string& serverAddress, int rounds) {
  std::vector<Sample> ours;
  std::vector<Sample> nmap;
  const std::vector<std::string> nmapCommand{
      "nmap", "-n", "-Pn", "-T5", "-p", std::to_string(lum::mac::kPhotoServerPort), "--open", "10.77.0.0/24"};
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeIn(client, [&] {
      const lum::mac::DiscoveryBudget budget(kDefaultBudgetMs);
      lum::Json::Array rows;
      lum::mac::ScanSubnets(budget, &rows);
      if (rows.size() != 1 || rows[0]["ip"].stringValue() != serverAddress) die("the scan missed the server");
    }));
    std::string why;
    if (!lum::test::runInNamespace(client, [&] { nmap.push_back(lum::bench::timeCommand(nmapCommand)); }, &why)) {
      die(why);
    }
  }
  lum::bench::printRatio("subnet scan of a /24 with one photo server", "ours", ours, "nmap -T5", nmap,
                         "at most 1.0x");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The photo server logs to our standard error; keep the lines apart.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string why;
  const auto lan = lum::test::NamespaceLan::Create(&why);
  if (!lan) {
    std::printf("network_bench: skipped: %s\n", why.c_str());
    return 0;
  }
  const std::string oneSubnet = machine(*lan, {"10.77.0.1/24"});
  const std::string sixSubnets =
      machine(*lan, {"10.77.0.2/24", "10.78.0.2/24", "10.79.0.2/24", "10.80.0.2/24", "10.81.0.2/24", "10.82.0.2/24"});
  machine(*lan, {"10.77.0.3/24"});
  std::printf("network_bench:\n");
  discoverNothing("discovery with nothing to find, one subnet", oneSubnet, rounds);
  discoverNothing("discovery with nothing to find, six subnets", sixSubnets, rounds);
  const auto server = servePhotos(machine(*lan, {"10.77.0.201/24"}));
  scanAgainstNmap(oneSubnet, "10.77.0.201", rounds);
  if (server->stop() != 0) die("lum-photo-server did not stop cleanly");
  return 0;
}
