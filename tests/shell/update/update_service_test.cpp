/*
 * Runs update checks against a real HTTP server on loopback and compares the text made from each
 * result. check() points LUM_UPDATE_MANIFEST_URL at an address, starts the check and turns the
 * default GLib main context until the callback has stored a result; line() turns that result into
 * the compared text. The server answers on threads of its own, so what a handler records is read
 * back under a mutex. A route has to be registered before the check that requests it. Transport
 * failures come from a listening socket that is either closed beforehand or left silent.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "update/update_service.h"
#include "update/user_settings.h"

namespace lum::mac {
namespace {

using namespace std::chrono_literals;

// A manifest server on loopback that answers each path as the test set it.
class ManifestServer {
 public:
  ManifestServer() {
    // Binding happens before the thread starts, so port_ is already final when url() first reads
    // it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the loop runs: a test that makes no request
    // would otherwise leave the loop blocked in accept for ever.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ManifestServer() {
    // stop() makes listen_after_bind return; without it the join would wait for ever.
    server_.stop();
    thread_.join();
  }

  // The handler keeps its own copies of status and body, so the caller's strings may go. httplib
  // uses the first registered route that matches, so serving the same path twice would not replace
  // the first answer.
  void serve(const std::string& path, int status, const std::string& body) {
    server_.Get(path,
                [status, body, this](const httplib::Request& request, httplib::Response& response) {
                  // Handlers run on a server thread while the test thread may be reading the
                  // recorded header.
                  const std::lock_guard lock(mutex_);
                  lastCacheControl_ = request.get_header_value("Cache-Control");
                  response.status = status;
                  response.set_content(body, "application/json");
                });
  }
  // `to` may be a bare path, which the client resolves against this same server.
  void redirect(const std::string& from, const std::string& to) {
    server_.Get(from, [to](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(to);
    });
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the lock. It is empty before the first request to a served path and
  // after one without the header.
  std::string lastCacheControl() const {
    const std::lock_guard lock(mutex_);
    return lastCacheControl_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const reader can lock it.
  mutable std::mutex mutex_;
  std::string lastCacheControl_;  // guarded by mutex_
};

// A loopback port that accepts connections into its backlog and never
// answers, so that only the time limit ends a request.
class SilentPort {
 public:
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads the choice back
    // below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // With no accept() the kernel still completes the handshake, so a client connects and then
    // waits for an answer.
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Once closed, the port refuses connections, which the refused case relies on.
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// An ofstream does not create folders, so the parents come first. The temporary stream closes at
// the end of its statement, so the text is on disk when this returns.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// GoogleTest builds a new fixture for each test, so routes and the recorded header do not carry
// over.
class UpdateServiceTest : public ::testing::Test {
 protected:
  // Runs a check with LUM_UPDATE_MANIFEST_URL set to `url` (unset for
  // nullopt) and the main loop turning until it completes.
  UpdateCheckResult check(const std::optional<std::string>& url,
                          std::chrono::milliseconds timeout = UpdateService::kTimeout) {
    test::ScopedEnv env("LUM_UPDATE_MANIFEST_URL", url);
    std::optional<UpdateCheckResult> result;
    const auto mainThread = std::this_thread::get_id();
    // The service is a temporary that is gone before the loop below turns, so completion must not
    // depend on the object staying alive.
    UpdateService(timeout).check([&](const UpdateCheckResult& done) {
      // `result` has no lock, so the callback has to arrive on the thread that runs the loop.
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      EXPECT_FALSE(result) << "completed twice";
      result = done;
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!result && std::chrono::steady_clock::now() < deadline) {
      // FALSE returns at once when nothing is ready; a blocking turn could sleep past the
      // deadline. The short sleep keeps the loop from using a whole core.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    // FAIL() cannot be used in a function that returns a value, so the failure is recorded and a
    // recognisable result goes back to the caller.
    if (!result) ADD_FAILURE() << "the check never completed";
    return result.value_or(UpdateFailed{"(never completed)"});
  }

  std::string line(const std::optional<std::string>& url) { return updateResultLine(check(url)); }

  test::TempHome home_;
  ManifestServer server_;
};

TEST_F(UpdateServiceTest, AnswersFromTheManifestServer) {
  // The first case serves the running version itself, so the test needs no change when the version
  // does.
  const std::string current = UpdateService::currentVersion();
  // `notes` may be text, null or absent and does not show in the line, while a missing sha256 or a
  // numeric version makes the manifest malformed. The last body is otherwise well formed but
  // carries 2 * 1048576 = 2097152 letters, so only its size can fail it.
  struct Case {
    int status;
    std::string body;
    std::string line;
  } cases[] = {
      {200, R"({"version":")" + current + R"(","url":"u","sha256":"s"})",
       R"({"result":"up-to-date","current":")" + current + R"("})"},
      {200, R"({"version":"99.0","url":"https://x/a.tar.gz","sha256":"s","notes":"新"})",
       R"({"result":"available","version":"99.0","url":"https://x/a.tar.gz"})"},
      {200, R"({"version":"99.0","url":"u","sha256":"s","notes":null})",
       R"({"result":"available","version":"99.0","url":"u"})"},
      {200, R"({"version":"99.0","url":"u","sha256":"s"})",
       R"({"result":"available","version":"99.0","url":"u"})"},
      {404, "{}", R"({"result":"failed","message":"更新服务器返回 404"})"},
      {200, "<html>", R"({"result":"failed","message":"更新清单格式不正确"})"},
      {200, R"({"version":"99.0","url":"u"})",
       R"({"result":"failed","message":"更新清单格式不正确"})"},
      {200, R"({"version":99,"url":"u","sha256":"s"})",
       R"({"result":"failed","message":"更新清单格式不正确"})"},
      // Past the cap, whatever it would have held.
      {200, R"({"version":"99.0","url":"u","sha256":"s","notes":")" + std::string(2u << 20, 'x') + "\"}",
       R"({"result":"failed","message":"应答超过 1 MB 上限，已停止接收"})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A path per case, /m0.json for the first, because an earlier route would keep answering.
    const std::string path = "/m" + std::to_string(i) + ".json";
    server_.serve(path, cases[i].status, cases[i].body);
    // Cut to 80 characters because the last body is over 2 MB.
    EXPECT_EQ(line(server_.url(path)), cases[i].line) << cases[i].body.substr(0, 80);
  }
  EXPECT_EQ(server_.lastCacheControl(), "no-cache");
}

TEST_F(UpdateServiceTest, FollowsRedirects) {
  server_.serve("/latest.json", 200, R"({"version":"99.1","url":"u","sha256":"s"})");
  // The version 99.1 is served only at the target, so seeing it proves that the redirect was
  // followed.
  server_.redirect("/moved.json", "/latest.json");
  EXPECT_EQ(line(server_.url("/moved.json")),
            R"({"result":"available","version":"99.1","url":"u"})");
}

TEST_F(UpdateServiceTest, UserSettingUnlessTheEnvironmentIsSet) {
  server_.serve("/m.json", 200, R"({"version":"99.0","url":"u","sha256":"s"})");
  writeText(userSettingsPath(),
            "[settings]\nLUMUpdateManifestURL=" + server_.url("/m.json") + "\n");
  // nullopt unsets the variable, which leaves the settings file as the source of the address.
  EXPECT_EQ(line(std::nullopt), R"({"result":"available","version":"99.0","url":"u"})");

  // Set but empty: the address is unusable, and the check fails at once on
  // the calling thread.
  test::ScopedEnv env("LUM_UPDATE_MANIFEST_URL", "");
  std::optional<UpdateCheckResult> result;
  // No loop is turned here, so `result` is filled only if the callback ran before check()
  // returned. The settings file still names a working manifest, so the failure also shows that a
  // set variable wins over it.
  UpdateService().check([&](const UpdateCheckResult& done) { result = done; });
  ASSERT_TRUE(result);
  EXPECT_EQ(updateResultLine(*result), R"({"result":"failed","message":"更新清单地址无效"})");
}

TEST_F(UpdateServiceTest, TransportFailuresCarryTheErrorText) {
  int closedPort = 0;
  {
    // Takes a port the kernel had free and releases it at the closing brace, so nothing listens
    // there when the check connects.
    const SilentPort port;
    closedPort = port.port();
  }
  const auto refused = check("http://127.0.0.1:" + std::to_string(closedPort) + "/m.json");
  ASSERT_TRUE(std::holds_alternative<UpdateFailed>(refused));
  EXPECT_NE(std::get<UpdateFailed>(refused).message.find("connect"), std::string::npos)
      << std::get<UpdateFailed>(refused).message;

  const SilentPort silent;
  const auto started = std::chrono::steady_clock::now();
  const auto timedOut =
      check("http://127.0.0.1:" + std::to_string(silent.port()) + "/m.json", 300ms);
  // The 5 s leave room for a slow machine, yet lie far enough above 300 ms and below the 30 s
  // guard in check() to show that the limit passed in was applied.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(std::holds_alternative<UpdateFailed>(timedOut));
  EXPECT_NE(std::get<UpdateFailed>(timedOut).message.find("timed out"), std::string::npos)
      << std::get<UpdateFailed>(timedOut).message;
}

TEST_F(UpdateServiceTest, OnlyHttpAddressesAreFetched) {
  // The file exists and holds a valid manifest, so the failure cannot come from a missing or
  // malformed one.
  const std::filesystem::path local = home_.path() / "m.json";
  writeText(local, R"({"version":"99.0","url":"u","sha256":"s"})");
  EXPECT_TRUE(std::holds_alternative<UpdateFailed>(check("file://" + local.string())));
}

}  // namespace
}  // namespace lum::mac
