#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace lum::test {
class NamespaceLan;
class PhotoServerProcess;
}  // namespace lum::test

namespace lum::bench {

// The studio's LAN of the LAN benchmarks: a client and the photo server,
// each in a network namespace of its own, 300 Mbit/s (tbf) on each side's
// cable and 3 ms each way added by a relay in front of the server.
inline constexpr char kLanClientAddress[] = "10.77.0.1";
inline constexpr char kLanServerAddress[] = "10.77.0.2";
inline constexpr int kLanRateMbit = 300;
inline constexpr std::chrono::milliseconds kLanOneWayDelay{3};
// The order line on it: kLanPhotos photos of order kLanOrderId, line
// kLanLineId.
inline constexpr int kLanPhotos = 2000;
inline constexpr char kLanOrderId[] = "B1";
inline constexpr char kLanLineId[] = "L1";

// When `argv` asks for the relay (a LAN benchmark starting itself again as
// its relay), runs it and answers its exit status; nullopt otherwise. Call
// first thing in main.
std::optional<int> runRelayIfAsked(int argc, char** argv);

// A TCP connection to `address`:`port` with Nagle off, from the calling
// thread's namespace; invalid when it cannot connect.
UniqueFd connectTcp(const std::string& address, int port);

// The relay: this program again (`--relay`), as a process of its own in the
// server's namespace, so that its threads and buffers count neither for the
// client nor for the anchors. It accepts on the server's LAN address and
// joins each connection to the server on loopback, holding back every chunk
// in each direction by the one-way delay. A new connection also pays the
// handshake: the server hears of it one delay after the accept, and the
// client's first bytes leave one round trip after the accept, as they would
// after a SYN and its SYN-ACK.
class Relay {
 public:
  // Starts it in the calling thread's namespace; it ends with that thread.
  // Exits the program when it does not start.
  Relay(const std::string& listenAddress, int serverPort, std::chrono::microseconds delay);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Connections accepted since the last call.
  int TakeConnections() const;

 private:
  pid_t pid_ = -1;
  UniqueFd events_;  // one byte per accepted connection
  int port_ = 0;
};

// What the server answers for the whole line, in bytes.
struct LanImageBytes {
  std::uint64_t preview = 0;
  std::uint64_t thumb = 0;
};

// The LAN above with the order line on lum-photo-server, ready to be
// fetched: the photos drawn (previews of about 300 KB, thumbnails of about
// 20 KB), every preview and thumbnail made by the server beforehand, the
// relay started. Root only. Create and destroy it on the main thread: the
// server and the relay end with the thread that started them.
class BenchLan {
 public:
  // Null, with the reason in `why`, when namespaces cannot be made here.
  // `program` names the benchmark in its progress lines; the scratch folder
  // is named after it. Exits the program on any later failure.
  static std::unique_ptr<BenchLan> Create(const std::string& program, std::string* why);
  // Stops the relay and the server (exiting the program unless the server
  // stops cleanly) and removes the scratch folder.
  ~BenchLan();
  BenchLan(const BenchLan&) = delete;
  BenchLan& operator=(const BenchLan&) = delete;

  const std::string& clientNamespace() const { return client_; }
  const std::string& serverNamespace() const { return serverHost_; }
  // "http://10.77.0.2:PORT": the server as the client reaches it, through
  // the relay.
  std::string baseUrl() const;
  const test::PhotoServerProcess& server() const { return *server_; }
  const Relay& relay() const { return *relay_; }
  // The photo ids of the line, in manifest order.
  const std::vector<std::string>& photoIds() const { return ids_; }
  const LanImageBytes& imageBytes() const { return bytes_; }
  // A scratch folder of the run's own, removed with it.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  BenchLan() = default;
  void Start(const std::string& program);

  std::unique_ptr<test::NamespaceLan> lan_;
  std::string client_;
  std::string serverHost_;
  std::filesystem::path dir_;
  std::unique_ptr<test::PhotoServerProcess> server_;
  std::unique_ptr<Relay> relay_;
  std::vector<std::string> ids_;
  LanImageBytes bytes_;
};

}  // namespace lum::bench
