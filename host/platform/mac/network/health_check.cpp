/*
 * Checks many addresses at once on the calling thread, with non-blocking sockets and one poll
 * loop. Start opens a connection for each address, WaitFor names the event a check needs next, and
 * Advance moves it from connecting through sending to receiving when its socket reports something.
 * A failure at any step ends that check alone, as unhealthy. Checks still unfinished when the time
 * is up do not appear in the result.
 */
#include "network/health_check.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "network/ipv4.h"
#include "unique_fd.h"

namespace lum::mac {
namespace {

// More than any status line; what comes after it is never needed.
constexpr std::size_t kStatusLineBytes = 512;

enum class Phase { Connecting, Sending, Receiving, Done };

// One address's check, moved on by the events its socket reports.
struct Check {
  std::string address;
  std::string request;
  UniqueFd socket;
  // Starting as Done and not healthy lets Start return early on a failure: the check already
  // counts as failed and is never polled.
  Phase phase = Phase::Done;
  std::size_t sent = 0;
  std::string answer;
  bool healthy = false;
};

// "HTTP/<version> 200" followed by the reason or the line's end.
bool IsStatus200(std::string_view line) {
  if (!line.starts_with("HTTP/")) return false;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view status = line.substr(space + 1);
  // The character after the code is tested so that "2000" does not pass as 200; a '\r' there means
  // the line has no reason text.
  return status.starts_with("200") && (status.size() == 3 || status[3] == ' ' || status[3] == '\r');
}

Check Start(const std::string& address, int port) {
  Check check;
  check.address = address;
  check.request = "GET /api/health HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
  sockaddr_in target;
  if (!ParseIpv4(address, port, &target)) return check;
  check.socket = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!check.socket.valid()) return check;
  if (connect(check.socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    // A connect that succeeds at once skips Connecting; any error other than EINPROGRESS leaves
    // the phase at Done.
    check.phase = Phase::Sending;
  } else if (errno == EINPROGRESS) {
    check.phase = Phase::Connecting;
  }
  return check;
}

// Reads errno, so it must come directly after the socket call whose result it judges.
bool Retry(ssize_t result) { return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

void Send(Check& check) {
  const ssize_t sent = send(check.socket.get(), check.request.data() + check.sent, check.request.size() - check.sent,
                            MSG_NOSIGNAL);
  if (Retry(sent)) return;
  if (sent < 0) {
    check.phase = Phase::Done;
    return;
  }
  // send may take only part of the request; the next call continues from this offset.
  check.sent += static_cast<std::size_t>(sent);
  if (check.sent == check.request.size()) check.phase = Phase::Receiving;
}

// The check is judged once the status line is in, the server has closed,
// or the line is longer than any status line.
void Receive(Check& check) {
  char buffer[kStatusLineBytes];
  // Asks only for the room left, so the answer never exceeds 512 bytes. Receiving goes on only
  // while it is shorter, so the length is never 0, which would look like a closed connection.
  const ssize_t received = recv(check.socket.get(), buffer, kStatusLineBytes - check.answer.size(), 0);
  if (Retry(received)) return;
  if (received < 0) {
    check.phase = Phase::Done;
    return;
  }
  check.answer.append(buffer, static_cast<std::size_t>(received));
  const std::size_t lineEnd = check.answer.find('\n');
  if (received > 0 && lineEnd == std::string::npos && check.answer.size() < kStatusLineBytes) return;
  // Without a line end, lineEnd is npos and substr keeps the whole answer, so a server that closes
  // right after "HTTP/1.1 200" still passes.
  check.healthy = IsStatus200(std::string_view(check.answer).substr(0, lineEnd));
  check.phase = Phase::Done;
}

void Advance(Check& check) {
  switch (check.phase) {
    case Phase::Connecting:
      // The socket turns writable when connecting fails as well as when it succeeds; only the
      // pending error tells them apart.
      check.phase = PendingSocketError(check.socket.get()) == 0 ? Phase::Sending : Phase::Done;
      return;
    case Phase::Sending:
      Send(check);
      return;
    case Phase::Receiving:
      Receive(check);
      return;
    case Phase::Done:
      return;
  }
}

pollfd WaitFor(const Check& check) {
  switch (check.phase) {
    case Phase::Connecting:
    case Phase::Sending:
      return {check.socket.get(), POLLOUT, 0};
    case Phase::Receiving:
      return {check.socket.get(), POLLIN, 0};
    case Phase::Done:
      break;
  }
  // poll skips negative descriptors and reports no events for them, so a finished check keeps its
  // slot and `waits[i]` still belongs to `checks[i]`.
  return {-1, 0, 0};
}

}  // namespace

std::vector<std::string> HealthyAddresses(const std::vector<std::string>& addresses, int port, int limitMs,
                                          SteadyClock::time_point deadline) {
  const auto end = std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(std::max(limitMs, 0)));
  if (port < 1 || port > 65535 || MillisecondsUntil(end) < 1) return {};
  std::vector<Check> checks;
  checks.reserve(addresses.size());
  for (const std::string& address : addresses) checks.push_back(Start(address, port));
  std::vector<pollfd> waits(checks.size());
  for (;;) {
    std::transform(checks.begin(), checks.end(), waits.begin(), WaitFor);
    const bool pending = std::any_of(waits.begin(), waits.end(), [](const pollfd& wait) { return wait.fd >= 0; });
    if (!pending || PollUntil(waits.data(), waits.size(), end) <= 0) break;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      // Tests for any event, since poll can report POLLERR or POLLHUP unasked and the check must
      // move on then too.
      if (waits[i].revents != 0) Advance(checks[i]);
    }
  }
  std::vector<std::string> healthy;
  for (const Check& check : checks) {
    if (check.healthy) healthy.push_back(check.address);
  }
  return healthy;
}

bool HttpHealthOk(const std::string& address, int port, int limitMs) {
  return !HealthyAddresses({address}, port, limitMs, SteadyClock::time_point::max()).empty();
}

}  // namespace lum::mac
