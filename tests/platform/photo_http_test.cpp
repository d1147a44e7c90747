#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "photo_http.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// A loopback port with nothing listening on it.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The three calls on one url, with what each answered.
struct Answers {
  PhotoHttpResult get;
  PhotoHttpResult post;
  PhotoHttpResult download;
};

Answers callAll(const std::string& url, const fs::path& destination, const std::string& token = "",
                const std::string& tenant = "") {
  return {PhotoHttpGet(url, token, 5), PhotoHttpPostJson(url, token, tenant, "{}", 5),
          PhotoHttpDownload(url, token, 5, destination)};
}

TEST(PhotoHttp, UrlsThatCannotBeFetchedAreRefusedWithTheFixedMessages) {
  test::TempDir dir;
  const fs::path destination = dir.path() / "a" / "x.jpg";
  for (const char* url : {"", "not a url", "127.0.0.1:18765/api/health", "localhost:18765/api/health",
                          "ftp://127.0.0.1/x", "file:///etc/hosts", "http://", "http:///path", "http://a b/",
                          "http://127.0.0.1/中"}) {
    const Answers answers = callAll(url, destination);
    for (const PhotoHttpResult* result : {&answers.get, &answers.download}) {
      EXPECT_FALSE(result->ok) << url;
      EXPECT_EQ(result->statusCode, 0) << url;
      EXPECT_EQ(result->error, "照片服务端地址不合法") << url;
      EXPECT_FALSE(result->timedOut || result->connectFailed) << url;
    }
    EXPECT_EQ(answers.post.error, "接口地址不合法") << url;
    EXPECT_FALSE(answers.post.ok) << url;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST(PhotoHttp, HeaderValuesWithLineBreaksAreNeverSent) {
  test::TempDir dir;
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
  const Answers byToken = callAll(url, dir.path() / "x.jpg", "t\r\nX-Injected: 1");
  for (const PhotoHttpResult* result : {&byToken.get, &byToken.post, &byToken.download}) {
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, "请求头含有控制字符");
    EXPECT_FALSE(result->connectFailed) << "no request may have been made";
  }
  const PhotoHttpResult byTenant = PhotoHttpPostJson(url, "", "1\nX-Injected: 1", "{}", 5);
  EXPECT_EQ(byTenant.error, "请求头含有控制字符");
  EXPECT_FALSE(byTenant.connectFailed);
}

TEST(PhotoHttp, UnreachableServersSetConnectFailed) {
  test::TempDir dir;
  const fs::path destination = dir.writeFile("kept.jpg", "old");
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x",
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace lum::mac
