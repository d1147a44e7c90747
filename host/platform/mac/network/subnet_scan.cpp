#include "network/subnet_scan.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "unique_fd.h"
#include "network/discovery.h"
#include "network/health_check.h"
#include "network/ipv4.h"

namespace lum::mac {
namespace {

constexpr int kInterfaceShareMs = 2500;
constexpr int kBatchWaitMs = 250;
// For one health check in all: connect, send and receive.
constexpr int kHealthLimitMs = 800;

struct Batch {
  int first;
  int last;
};
constexpr Batch kBatches[] = {{1, 64}, {65, 128}, {129, 192}, {193, 254}};

struct Attempt {
  std::string address;
  UniqueFd socket;
};

// Waits for all attempts at once until each has finished or `waitMs` has
// passed; appends the addresses that connected. False when not one socket
// could be opened for the batch.
bool ProbeBatch(const std::string& prefix, const Batch& batch, int port, int waitMs,
                std::vector<std::string>* open) {
  std::vector<Attempt> attempts;
  std::vector<pollfd> waits;
  bool anySocket = false;
  for (int host = batch.first; host <= batch.last; ++host) {
    std::string address = prefix + std::to_string(host);
    sockaddr_in target;
    if (!ParseIpv4(address, port, &target)) continue;
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) continue;
    anySocket = true;
    const bool connected = connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    // A connect that fails at once (no route) is not waited for: its socket
    // would poll as writable with no pending error, as a connected one does.
    if (!connected && errno != EINPROGRESS) continue;
    waits.push_back({socket.get(), POLLOUT, static_cast<short>(connected ? POLLOUT : 0)});
    attempts.push_back({std::move(address), std::move(socket)});
  }
  if (!anySocket) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  std::vector<bool> finished(waits.size(), false);
  for (std::size_t pending = waits.size(); pending > 0;) {
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (finished[i] || waits[i].revents == 0) continue;
      finished[i] = true;
      waits[i].fd = -1;
      --pending;
    }
    if (pending == 0 || PollUntil(waits.data(), waits.size(), deadline) <= 0) break;
  }
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (finished[i] && PendingSocketError(attempts[i].socket.get()) == 0) open->push_back(attempts[i].address);
  }
  return true;
}

}  // namespace

std::vector<std::string> ProbeSubnet(const std::string& prefix, int port, SteadyClock::time_point deadline) {
  std::vector<std::string> open;
  for (const Batch& batch : kBatches) {
    const int left = MillisecondsUntil(deadline);
    if (left < 1 || !ProbeBatch(prefix, batch, port, std::min(left, kBatchWaitMs), &open)) break;
  }
  return open;
}

void ScanSubnets(const DiscoveryBudget& budget, Json::Array* answer) {
  for (const Ipv4Interface& entry : ListIpv4Interfaces()) {
    if (entry.isLoopback || IsUnusableHostAddress(entry.address)) continue;
    const int remaining = budget.remainingMs();
    if (remaining < 1) return;
    const std::size_t lastDot = entry.address.rfind('.');
    if (lastDot == std::string::npos) continue;
    const std::string prefix = entry.address.substr(0, lastDot + 1);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::min(remaining, kInterfaceShareMs));
    const std::vector<std::string> open = ProbeSubnet(prefix, kPhotoServerPort, deadline);
    // At once: addresses that accept and never answer would each hold a
    // check to its limit.
    for (const std::string& address : HealthyAddresses(open, kPhotoServerPort, kHealthLimitMs, budget.end())) {
      if (HasRowWithIp(*answer, address)) continue;
      answer->push_back(MakeServerRow(address, address, kPhotoServerPort, false, "scan"));
    }
  }
}

}  // namespace lum::mac
