#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "json.h"
#include "temp_dir.h"

namespace lum::test {

// tools/lum-photo-server as a child process of a test: the photo server and
// the order service's sync endpoint on an ephemeral loopback port (see
// docs/tools.md, "lum-photo-server"). Link `lum_photo_server_process`; the
// binary's path is also there as LUM_PHOTO_SERVER_BINARY for tests that run
// it themselves.
//
// Started as
//   lum-photo-server --photos DIR --host HOST --port 0 --discovery-port 0
//                    --sync-log FILE [--control] ARGS...
// (later arguments win, so ARGS may set "--discovery-port N" or another
// "--sync-log"). The constructor waits up to 30 s for "READY <port>" and
// throws std::runtime_error when the server does not start. The destructor
// stops it with SIGTERM and fails the test unless it exits with 0. Create
// and destroy it on the same thread: the server also ends when the thread
// that started it does, so a crashed test leaves no server behind.
class PhotoServerProcess {
 public:
  struct Options {
    // Appended to the defaults above.
    std::vector<std::string> args;
    // The photos folder; empty: a fresh empty folder (photosDir()).
    std::filesystem::path photos;
    // Where to listen; baseUrl() uses it, with "127.0.0.1" for "0.0.0.0".
    std::string host = "127.0.0.1";
    // With the fault switches (--control).
    bool control = true;
  };

  explicit PhotoServerProcess(Options options);
  PhotoServerProcess() : PhotoServerProcess(Options{}) {}
  ~PhotoServerProcess();
  PhotoServerProcess(const PhotoServerProcess&) = delete;
  PhotoServerProcess& operator=(const PhotoServerProcess&) = delete;

  int port() const { return port_; }
  // "http://HOST:PORT", no trailing "/".
  std::string baseUrl() const;
  const std::filesystem::path& photosDir() const { return photos_; }
  const std::filesystem::path& syncLogPath() const { return syncLog_; }

  // POST /control/faults with `fault` ({"match", "status", "body",
  // "stallMs", "resetAfterBytes", "bytesPerSecond", "extraBytes",
  // "headerBytes", "headerLineBytes", "contentType", "times"}); throws
  // std::runtime_error when the server refuses it.
  void addFault(const Json& fault) const;
  // POST /control/reset: removes every fault and ends the stalls under way.
  void resetFaults() const;
  // The sync log, one parsed JSON object per line; throws
  // std::runtime_error for a line that does not parse.
  std::vector<Json> syncLog() const;
  // The sync log once it holds `count` requests (30 s at most): a worker
  // syncs after it has published a change. A test failure when it never
  // gets there.
  std::vector<Json> syncLogOf(std::size_t count) const;

  // Sends `signal` and waits up to 30 s for the server to end; answers its
  // exit status, or -1 when a signal ended it or it had to be killed. The
  // destructor then does nothing.
  int stop(int signal = SIGTERM);

 private:
  TempDir scratch_;
  std::filesystem::path photos_;
  std::filesystem::path syncLog_;
  std::string host_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lum::test
