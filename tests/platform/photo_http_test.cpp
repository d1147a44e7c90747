/*
 * Drives the get, the JSON post and the download, first against urls with no server behind them,
 * then against a photo server started for each fixture test. In the results, ok means that an HTTP
 * answer was taken in, even a 401 or 404, while the flags and the error text tell why a call gave
 * none. Downloads are also checked on disk: after a failure the earlier file must still be there,
 * with no partial file beside it. Server faults are set before the call they should disturb and
 * cleared between the cases of a loop.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json.h"
#include "loopback_port.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "scratch_mount.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// The three calls on one url, with what each answered.
struct Answers {
  PhotoHttpResult get;
  PhotoHttpResult post;
  PhotoHttpResult download;
};

// Initialisers in braces run left to right, so the get, the post and the download are made one
// after the other, each with a limit of 5 seconds.
Answers callAll(const std::string& url, const fs::path& destination, const std::string& token = "",
                const std::string& tenant = "") {
  return {PhotoHttpGet(url, token, 5), PhotoHttpPostJson(url, token, tenant, "{}", 5),
          PhotoHttpDownload(url, token, 5, destination)};
}

TEST(PhotoHttp, UrlsThatCannotBeFetchedAreRefusedWithTheFixedMessages) {
  test::TempDir dir;
  const fs::path destination = dir.path() / "a" / "x.jpg";
  // The list covers a missing scheme, schemes other than http, an empty host, a space in the host
  // and a raw non-ASCII character in the path. A host with a port but no scheme is refused too,
  // not completed to http.
  for (const char* url : {"", "not a url", "127.0.0.1:18765/api/health", "localhost:18765/api/health",
                          "ftp://127.0.0.1/x", "file:///etc/hosts", "http://", "http:///path", "http://a b/",
                          "http://127.0.0.1/中"}) {
    const Answers answers = callAll(url, destination);
    // The post is checked apart from these two because it words the same refusal differently.
    for (const PhotoHttpResult* result : {&answers.get, &answers.download}) {
      EXPECT_FALSE(result->ok) << url;
      EXPECT_EQ(result->statusCode, 0) << url;
      EXPECT_EQ(result->error, "照片服务端地址不合法") << url;
      EXPECT_FALSE(result->timedOut || result->connectFailed) << url;
    }
    EXPECT_EQ(answers.post.error, "接口地址不合法") << url;
    EXPECT_FALSE(answers.post.ok) << url;
  }
  // The refusal must come before the download creates the destination's parent folder.
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST(PhotoHttp, HeaderValuesWithLineBreaksAreNeverSent) {
  test::TempDir dir;
  // Nothing listens on this port, so a request that was really attempted would set connectFailed.
  // That flag staying false is what proves the header check runs before any connection.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort(SOCK_STREAM)) + "/x";
  const Answers byToken = callAll(url, dir.path() / "x.jpg", "t\r\nX-Injected: 1");
  for (const PhotoHttpResult* result : {&byToken.get, &byToken.post, &byToken.download}) {
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, "请求头含有控制字符");
    EXPECT_FALSE(result->connectFailed) << "no request may have been made";
  }
  // A bare "\n" is refused as well as "\r\n", and the tenant gets the same check as the token.
  const PhotoHttpResult byTenant = PhotoHttpPostJson(url, "", "1\nX-Injected: 1", "{}", 5);
  EXPECT_EQ(byTenant.error, "请求头含有控制字符");
  EXPECT_FALSE(byTenant.connectFailed);
}

TEST(PhotoHttp, UnreachableServersSetConnectFailed) {
  test::TempDir dir;
  const fs::path destination = dir.writeFile("kept.jpg", "old");
  // One url has a port nobody listens on, the other a host under the reserved .invalid domain,
  // which does not resolve. Both count as connectFailed, not as a timeout.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort(SOCK_STREAM)) + "/x",
                                std::string("http://no-such-host.invalid/x")}) {
    const Answers answers = callAll(url, destination);
    for (const PhotoHttpResult* result : {&answers.get, &answers.post, &answers.download}) {
      EXPECT_FALSE(result->ok) << url;
      EXPECT_TRUE(result->connectFailed) << url << ": " << result->error;
      EXPECT_FALSE(result->timedOut) << url;
      EXPECT_EQ(result->statusCode, 0) << url;
      EXPECT_NE(result->error, "") << url;
    }
  }
  EXPECT_EQ(test::readFile(destination), "old");
  // The count of 1 is the kept file itself; a leftover partial download would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The photo server and the order service stand-in, with one order line whose
// one "photo" is a megabyte of known bytes.
class PhotoHttpServerTest : public ::testing::Test {
 protected:
  // The photo has to be on disk before the manifest is requested, since the raw url is built from
  // the photoId the manifest lists. The bytes follow i * 7 % 251: index 1 gives 7, 35 gives 245
  // and 36 wraps to 1. The pattern repeats every 251 bytes, which divides no power of two, so a
  // block of such a size lost or moved would change the content.
  PhotoHttpServerTest() : server_(WithToken()), bytes_(kPhotoBytes, '\0') {
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i * 7 % 251);
    dir_.writeFile(server_.photosDir() / "O1" / "L1" / "a.raw", bytes_);
    const Json manifest = Json::parse(PhotoHttpGet(url("/api/photos/orders/O1/lines/L1/manifest"), kToken, 10).body,
                                      nullptr);
    rawUrl_ = url("/api/photos/" + manifest["photos"].at(0)["photoId"].asString() + "/raw");
  }

  // Static, because it runs in the initialiser list while the fixture is still being built.
  static test::PhotoServerProcess::Options WithToken() {
    test::PhotoServerProcess::Options options;
    options.args = {"--token", kToken};
    return options;
  }
  std::string url(const std::string& path) const { return server_.baseUrl() + path; }
  void fault(const std::string& json) const { server_.addFault(Json::parse(json, nullptr)); }
  std::string syncUrl() const { return url("/api/store/photo/import/tasks/sync"); }

  static constexpr char kToken[] = "s3cret-token";
  // 1,048,576 bytes. The limit test passes the same number as its cap, hence the "1 MB" in the
  // messages it expects.
  static constexpr std::size_t kPhotoBytes = 1 << 20;
  // Members are built in this order and destroyed in reverse, so the server is up before the
  // constructor body uses it.
  test::TempDir dir_;
  test::PhotoServerProcess server_;
  std::string bytes_;
  std::string rawUrl_;
};

TEST_F(PhotoHttpServerTest, GetAnswersStatusAndBodyAndSendsTheTokenOnlyWhenGiven) {
  // The 401 and 404 rows still expect ok, because a refusal by the server is a complete answer. An
  // empty bodyStart accepts whatever body comes.
  const struct {
    std::string path, token;
    std::int64_t status;
    std::string bodyStart;
  } cases[] = {
      {"/api/health", "", 200, R"({"status":"ok"})"},
      {"/api/photos/orders/O1/lines/L1/manifest", kToken, 200, R"({"version":)"},
      {"/api/photos/orders/O1/lines/L1/manifest", "", 401, ""},
      {"/api/photos/orders/O1/lines/L1/manifest", "wrong", 401, ""},
      {"/api/photos/orders/O1/lines/L9/manifest", kToken, 404, R"({"code":404)"},
  };
  for (const auto& c : cases) {
    const PhotoHttpResult result = PhotoHttpGet(url(c.path), c.token, 10);
    EXPECT_TRUE(result.ok) << c.path << " " << c.token << ": " << result.error;
    EXPECT_EQ(result.statusCode, c.status) << c.path << " " << c.token;
    // With position 0, rfind can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(result.body.rfind(c.bodyStart, 0), 0u) << c.path << " " << c.token << ": " << result.body;
    EXPECT_FALSE(result.timedOut || result.connectFailed) << c.path;
  }
}

TEST_F(PhotoHttpServerTest, PostSendsJsonWithTheHeadersGiven) {
  const struct {
    std::string token, tenant;
    const char* authorization;
    std::int64_t status;
    // A null here means the header was not sent at all: an empty tenant is left out, not sent as
    // an empty value.
    Json tenantLogged;
  } cases[] = {
      {kToken, "7", "valid", 200, Json("7")},
      {"", "", "absent", 401, Json()},
      {"wrong", "8", "invalid", 401, Json("8")},
  };
  for (const auto& c : cases) {
    const PhotoHttpResult result = PhotoHttpPostJson(syncUrl(), c.token, c.tenant, R"({"n":1})", 10);
    EXPECT_TRUE(result.ok) << c.authorization << ": " << result.error;
    EXPECT_EQ(result.statusCode, c.status) << c.authorization;
    EXPECT_EQ(result.body, "") << "the answer is dropped";
  }
  const std::vector<Json> log = server_.syncLog();
  // The log is compared with the cases by index, so a different size has to stop the test before
  // cases[i] could run past the array.
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["path"].asString(), "/api/store/photo/import/tasks/sync");
    EXPECT_EQ(log[i]["authorization"].asString(), cases[i].authorization);
    EXPECT_EQ(log[i]["tenant"].dump(), cases[i].tenantLogged.dump()) << cases[i].authorization;
    EXPECT_EQ(log[i]["contentType"].asString(), "application/json");
    // A refused body is never read, so never logged.
    EXPECT_EQ(log[i]["body"].dump(), cases[i].status == 200 ? R"({"n":1})" : "null") << cases[i].authorization;
  }
}

TEST_F(PhotoHttpServerTest, AStalledServerRunsIntoTheLimit) {
  // This fault carries no "times", as all three calls below must meet it. Each gives up after 0.3
  // s, about 0.9 s together, while waiting out even one 4 s stall would break the 3 s bound.
  fault(R"({"match":"/api/","stallMs":4000})");
  const fs::path destination = dir_.path() / "stalled.raw";
  const auto started = std::chrono::steady_clock::now();
  const std::vector<PhotoHttpResult> results = {PhotoHttpGet(url("/api/health"), "", 0.3),
                                                PhotoHttpPostJson(syncUrl(), kToken, "", "{}", 0.3),
                                                PhotoHttpDownload(rawUrl_, kToken, 0.3, destination)};
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  for (const PhotoHttpResult& result : results) {
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.timedOut) << result.error;
    EXPECT_FALSE(result.connectFailed);
  }
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(PhotoHttpServerTest, DownloadReplacesTheFileWholeOrNotAtAll) {
  const fs::path folder = dir_.path() / "new" / "nested";
  const fs::path destination = folder / "a.raw";
  // Neither "new" nor "nested" exists yet, so this call also has to create the folders.
  const PhotoHttpResult created = PhotoHttpDownload(rawUrl_, kToken, 10, destination);
  EXPECT_TRUE(created.ok) << created.error;
  EXPECT_EQ(created.statusCode, 200);
  EXPECT_EQ(test::readFile(destination), bytes_);

  // Putting "old" back first makes the next comparison prove a replacement; otherwise the bytes of
  // the first download would satisfy it.
  dir_.writeFile(destination.lexically_relative(dir_.path()), "old");
  EXPECT_TRUE(PhotoHttpDownload(rawUrl_, kToken, 10, destination).ok);
  EXPECT_EQ(test::readFile(destination), bytes_);

  dir_.writeFile(destination.lexically_relative(dir_.path()), "old");
  // The file is kept for two different reasons. With 404 and 401 the call is ok but the answer is
  // no photo. With the reset, status 200 has arrived, yet the connection drops after 100,000 of
  // 1,048,576 bytes, so ok is false and connectFailed is set although the connection had been
  // made.
  const struct {
    const char* name;
    std::string url;
    std::string faultJson;
    bool ok;
    std::int64_t status;
    bool connectFailed;
  } kept[] = {
      {"not found", url("/api/photos/p0/raw"), "", true, 404, false},
      {"refused by token", rawUrl_, "", true, 401, false},
      {"reset mid-body", rawUrl_, R"({"match":"/api/photos/","resetAfterBytes":100000})", false, 200, true},
  };
  for (const auto& c : kept) {
    if (!c.faultJson.empty()) fault(c.faultJson);
    const PhotoHttpResult result =
        PhotoHttpDownload(c.url, std::string(c.name) == "refused by token" ? "" : kToken, 10, destination);
    EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.error;
    EXPECT_EQ(result.statusCode, c.status) << c.name;
    EXPECT_EQ(result.connectFailed, c.connectFailed) << c.name;
    EXPECT_EQ(test::readFile(destination), "old") << c.name;
    // Without this a fault could carry over into the next case.
    server_.resetFaults();
  }
  // Nothing but the destination is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Answers a download refuses: each ends the call as soon as it shows, says
// what it was, and leaves the earlier file and nothing beside it.
TEST_F(PhotoHttpServerTest, DownloadsRefuseAnswersPastTheirLimitsOrOfText) {
  const fs::path folder = dir_.path() / "kept";
  const fs::path destination = dir_.writeFile("kept/a.raw", "old");
  // Deliberately an unclosed JSON object: each case appends its own fields and the final brace.
  const std::string match = R"({"match":"/api/photos/","times":1,)";
  // Twice the cap, 2,097,152 bytes, sent as an ordinary body so that the declared length alone
  // already exceeds the limit.
  const std::string pastTheCap = std::string(2 * kPhotoBytes, 'b');
  const std::string headersTooLarge = "响应头超过 64 KB 上限";
  // The three header cases pass different limits but must all give the same flag and message.
  // 80,000 bytes exceed only the 64 KiB limit (65,536), while the larger ones also exceed
  // libcurl's own. For text the content type decides, in upper or lower case, so even an empty
  // body is refused.
  const struct {
    const char* name;
    std::string faultJson;
    // A pointer to member lets each row name the flag it expects; it is read below as
    // result.*c.flag.
    bool PhotoHttpResult::*flag;
    std::string error;
  } cases[] = {
      {"a body past the cap, without a length", match + R"("extraBytes":67108864})", &PhotoHttpResult::tooLarge,
       "应答超过 1 MB 上限，已停止接收"},
      {"a length past the cap", match + R"("status":200,"body":")" + pastTheCap + R"("})", &PhotoHttpResult::tooLarge,
       "应答超过 1 MB 上限，已停止接收"},
      {"headers past 64 KiB", match + R"("headerBytes":80000})", &PhotoHttpResult::headersTooLarge, headersTooLarge},
      // libcurl's own limit: 300 KiB of headers in all.
      {"headers past 300 KiB", match + R"("headerBytes":400000})", &PhotoHttpResult::headersTooLarge, headersTooLarge},
      // libcurl's own limit: 100 KiB a line.
      {"a header line past 100 KiB", match + R"("headerBytes":200000,"headerLineBytes":200000})",
       &PhotoHttpResult::headersTooLarge, headersTooLarge},
      {"a web page", match + R"("status":200,"body":"<html>login</html>","contentType":"text/html; charset=utf-8"})",
       &PhotoHttpResult::textBody, "应答是文本（text/html; charset=utf-8），不是照片"},
      {"an empty text", match + R"("status":200,"body":"","contentType":"TEXT/plain"})", &PhotoHttpResult::textBody,
       "应答是文本（TEXT/plain），不是照片"},
  };
  for (const auto& c : cases) {
    fault(c.faultJson);
    // The cap is 1 MiB and the stop check is left empty. The 60 s limit is long enough that the
    // refusal, not a timeout, should end the call.
    const PhotoHttpResult result = PhotoHttpDownload(rawUrl_, kToken, 60, destination, {kPhotoBytes, {}});
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_TRUE(result.*c.flag) << c.name << ": " << result.error;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_FALSE(result.connectFailed || result.timedOut) << c.name;
    EXPECT_EQ(test::readFile(destination), "old") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
    server_.resetFaults();
  }
  // Too many headers are named on every call, never taken for a lost
  // connection.
  fault(match + R"("headerBytes":80000})");
  const PhotoHttpResult get = PhotoHttpGet(rawUrl_, kToken, 60);
  EXPECT_TRUE(get.headersTooLarge && !get.connectFailed) << get.error;
  EXPECT_EQ(get.error, headersTooLarge);
}

// A stop check ends a transfer that is silent, trickles or never ends, and
// nothing of it is stored.
TEST_F(PhotoHttpServerTest, AStopCheckEndsATransferThatWouldNotEnd) {
  const fs::path folder = dir_.path() / "kept";
  const fs::path destination = dir_.writeFile("kept/a.raw", "old");
  // Unstopped, these would last 600 s, about 1,049 s (1,048,576 bytes at 1,000 a second) and about
  // 100,000 s. All exceed the 60 s limit, so only the stop check can end them early.
  for (const char* faultJson : {R"({"match":"/api/photos/","stallMs":600000,"times":1})",
                                R"({"match":"/api/photos/","bytesPerSecond":1000,"times":1})",
                                R"({"match":"/api/photos/","extraBytes":100000000000,"bytesPerSecond":1000000,"times":1})"}) {
    fault(faultJson);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The deadline is captured by value, and the check turns true after 300 ms. The 0 is not a cap
    // of zero bytes: the trickled body would then end as too large instead of stopped.
    const DownloadSettings settings{0, [until] { return std::chrono::steady_clock::now() > until; }};
    const PhotoHttpResult result = PhotoHttpDownload(rawUrl_, kToken, 60, destination, settings);
    EXPECT_FALSE(result.ok) << faultJson;
    EXPECT_TRUE(result.stopped) << faultJson << ": " << result.error;
    EXPECT_FALSE(result.timedOut || result.connectFailed) << faultJson;
    EXPECT_EQ(test::readFile(destination), "old") << faultJson;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << faultJson;
    server_.resetFaults();
  }
}

TEST_F(PhotoHttpServerTest, ADownloadThatFillsTheDiskSaysSoAndLeavesNothing) {
  // The disk holds 262,144 bytes, a quarter of the photo, so writing fails partway through the
  // body.
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 256 * 1024, false);
  const PhotoHttpResult result = PhotoHttpDownload(rawUrl_, kToken, 10, disk->path() / "a.raw");
  EXPECT_FALSE(result.ok);
  // The disk's own error must come through, rather than being reported as a lost connection.
  EXPECT_EQ(result.error, "No space left on device");
  EXPECT_FALSE(result.connectFailed || result.timedOut);
  EXPECT_TRUE(fs::is_empty(disk->path()));
}

}  // namespace
}  // namespace lum::mac
