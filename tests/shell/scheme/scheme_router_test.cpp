#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "lum_host.h"
#include "scheme/scheme_router.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// What remains of a response once its body has been read, so that tests compare plain values and
// hold no open file.
struct Answer {
  int status;
  std::string mimeType;
  std::string body;
  bool cors;
  std::string log;
};

// The response with its body read, whichever way it is carried.
Answer read(SchemeResponse response) {
  std::string body = response.body;
  // An open file takes the place of the in-memory body. The buffer is sized from contentLength and
  // one read has to fill it, so a length greater than the file's gives a short read and fails the
  // check.
  if (response.file.valid()) {
    body.resize(response.contentLength);
    // The leading colons reach the POSIX call, which this function would otherwise hide by having
    // the same name.
    EXPECT_EQ(::read(response.file.get(), body.data(), body.size()),
              static_cast<ssize_t>(body.size()));
  }
  return {response.status, response.mimeType, body, response.cors, response.log};
}

// Members are constructed in the order they are declared: the home and the folder come first, then
// the web root inside that folder, then the host, then the router that takes both. Reordering the
// declarations would let an initialiser use a member that does not exist yet.
class SchemeRouterTest : public ::testing::Test {
 protected:
  SchemeRouterTest()
      : webRoot_(files_.makeDir("web")),
        host_(lum_host_create(files_.makeDir("base").c_str(), nullptr, nullptr)),
        router_(webRoot_, host_) {
    files_.writeFile("web/selection.html", "<entry>");
    files_.writeFile("web/assets/app.js", "js");
    files_.writeFile("web/index.HTML", "upper");
    files_.writeFile("web/app.js.map", "{}");
    files_.makeDir("web/dir");
    // Lies beside the web root and not in it, so only a path that climbs out could reach it.
    files_.writeFile("secret.txt", "secret");
  }
  // The body runs before the members are destroyed, so the host is released while its base folder
  // still exists.
  ~SchemeRouterTest() override { lum_host_destroy(host_); }

  Answer get(const std::string& url) const { return read(router_.respond(url)); }

  test::TempHome home_;
  test::TempDir files_;
  fs::path webRoot_;
  lum_host* host_;
  SchemeRouter router_;
};

TEST_F(SchemeRouterTest, AppHostServesFilesEntryAndRoutes) {
  struct Case {
    const char* url;
    int status;
    const char* mimeType;
    const char* body;
  } cases[] = {
      {"lum://app", 200, "text/html; charset=utf-8", "<entry>"},
      {"lum://app/", 200, "text/html; charset=utf-8", "<entry>"},
      {"lum://app/orders/42", 200, "text/html; charset=utf-8", "<entry>"},
      {"lum://app/dir", 200, "text/html; charset=utf-8", "<entry>"},
      {"lum://app/dir/", 200, "text/html; charset=utf-8", "<entry>"},
      {"lum://app/assets/app.js?v=1#top", 200, "text/javascript; charset=utf-8", "js"},
      {"lum://app/assets/%2561pp.js", 200, "text/javascript; charset=utf-8", "js"},
      {"lum://app/index.HTML", 200, "text/html; charset=utf-8", "upper"},
      {"lum://app/app.js.map", 200, "text/plain; charset=utf-8", "{}"},
      {"lum://app/assets/missing.js", 404, "text/plain; charset=utf-8", "404 assets/missing.js"},
      {"lum://app/../secret.txt", 403, "text/plain; charset=utf-8", "403"},
      {"lum://app/%2E%2E/secret.txt", 403, "text/plain; charset=utf-8", "403"},
      {"lum://app/%252E%252E/secret.txt", 403, "text/plain; charset=utf-8", "403"},
      {"lum://app//assets/app.js", 200, "text/javascript; charset=utf-8", "js"},
      {"lum://other/selection.html", 403, "text/plain; charset=utf-8", "403"},
      {"lum://App/selection.html", 403, "text/plain; charset=utf-8", "403"},
      {"", 400, "text/plain; charset=utf-8", "无效请求"},
  };
  for (const Case& c : cases) {
    const Answer answer = get(c.url);
    EXPECT_EQ(answer.status, c.status) << c.url;
    EXPECT_EQ(answer.mimeType, c.mimeType) << c.url;
    EXPECT_EQ(answer.body, c.body) << c.url;
    // The cross-origin permission belongs to the local host. No row here may carry it, refusals
    // included.
    EXPECT_FALSE(answer.cors) << c.url;
  }
}

// The two refusals quote the address as it was received, while the 404 gives only the path
// relative to the web root. A served page leaves the log empty.
TEST_F(SchemeRouterTest, RefusalsAreLogged) {
  EXPECT_EQ(get("lum://other/x").log, "scheme: 拒绝未知 host：lum://other/x");
  EXPECT_EQ(get("lum://app/../secret.txt").log, "scheme: 拒绝越界路径：lum://app/../secret.txt");
  EXPECT_EQ(get("lum://app/assets/missing.js").log, "scheme: 404 assets/missing.js");
  EXPECT_EQ(get("lum://app/").log, "");
}

TEST_F(SchemeRouterTest, ResponseHeaders) {
  const SchemeResponse response = router_.respond("lum://app/assets/app.js");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Comparing the whole list also checks the order and that nothing else is sent. The length 2 is
  // that of the text "js".
  EXPECT_EQ(response.headers(), (Headers{{"Content-Type", "text/javascript; charset=utf-8"},
                                         {"Cache-Control", "no-store"},
                                         {"Content-Length", "2"}}));
  files_.writeFile("granted/a.jpg", "jpeg");
  // The folder has to be granted before the router will serve the photo. An answer of 1 means it
  // was accepted.
  ASSERT_EQ(lum_session_roots_add(host_, (files_.path() / "granted").c_str()), 1);
  const SchemeResponse local =
      router_.respond("lum://local/" + (files_.path() / "granted/a.jpg").string());
  EXPECT_EQ(local.headers().back(), (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
}

TEST_F(SchemeRouterTest, TrailingSlashOnTheWebRootChangesNothing) {
  const SchemeRouter slashed(webRoot_.string() + "/", host_);
  EXPECT_EQ(slashed.webRoot(), webRoot_);
  EXPECT_EQ(read(slashed.respond("lum://app/assets/app.js")).body, "js");
  // The path is resolved before it is judged: it leaves the root, enters it again and ends on the
  // same file.
  EXPECT_EQ(read(slashed.respond("lum://app/../web/assets/app.js")).body, "js");
  // The name web2 begins like web, so the comparison has to end at a folder boundary. Otherwise
  // this sibling would count as inside and the answer would be a 404 for a file that does not
  // exist.
  EXPECT_EQ(read(slashed.respond("lum://app/../web2/x.js")).status, 403);
}

TEST_F(SchemeRouterTest, MissingEntryPage) {
  // The route below falls back to the entry page, which is now gone. That 404 names the page in
  // its body and is not logged, unlike the one for a missing asset.
  fs::remove(webRoot_ / "selection.html");
  const Answer answer = get("lum://app/orders/1");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, "包内缺少 selection.html");
  EXPECT_EQ(answer.log, "");
}

// A FIFO would block the reader forever; it is answered as unreadable.
TEST_F(SchemeRouterTest, NonRegularFilesAreUnreadable) {
  ASSERT_EQ(::mkfifo((webRoot_ / "pipe.js").c_str(), 0644), 0);
  const Answer app = get("lum://app/pipe.js");
  EXPECT_EQ(app.status, 500);
  EXPECT_EQ(app.body, "500");
  EXPECT_EQ(app.log, "scheme: 读取失败 " + (webRoot_ / "pipe.js").string());

  // Granting the web root lets the local host reach the same FIFO. Without the grant the answer
  // would be a 403 and the read would not be tried.
  ASSERT_EQ(lum_session_roots_add(host_, webRoot_.c_str()), 1);
  const Answer local = get("lum://local/" + (webRoot_ / "pipe.js").string());
  EXPECT_EQ(local.status, 500);
  EXPECT_EQ(local.log, "scheme: local 读取失败 " + (webRoot_ / "pipe.js").string());
}

// Inside a granted root a missing file and a folder are both a 404. A path outside the roots is a
// 403, and so is one that is empty, relative or holds a NUL; the log line tells the two kinds of
// refusal apart.
TEST_F(SchemeRouterTest, LocalHostServesOnlyInsideSessionRoots) {
  const fs::path granted = files_.makeDir("granted");
  // The space, percent sign and hash would each be misread in an unescaped address. The name ends
  // up as a%20100%25%231%2Ejpg.
  const fs::path photo = files_.writeFile("granted/a 100%#1.jpg", "jpeg");
  files_.makeDir("granted/sub");
  ASSERT_EQ(lum_session_roots_add(host_, granted.c_str()), 1);
  // Every byte but ASCII letters and digits escaped, as convert_file_src does.
  std::string percentEncoded;
  // The unsigned type matters: a negative char is outside the range isalnum accepts, and it would
  // print as more than two hex digits.
  for (const unsigned char c : photo.string()) {
    // Room for the percent sign, two hex digits and the terminator.
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    percentEncoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : escape;
  }
  struct Case {
    std::string url;
    int status;
    std::string body;
    std::string log;
  } cases[] = {
      {"lum://local/" + percentEncoded, 200, "jpeg", ""},
      {"lum://local/" + (granted / "sub").string(), 404, "404", "scheme: local 404 " + (granted / "sub").string()},
      {"lum://local/" + (granted / "none.jpg").string(), 404, "404",
       "scheme: local 404 " + (granted / "none.jpg").string()},
      {"lum://local/" + (files_.path() / "secret.txt").string(), 403, "403",
       "scheme: local 越权拒绝：" + (files_.path() / "secret.txt").string()},
      {"lum://local/", 403, "403", "scheme: local 路径不合法：lum://local/"},
      {"lum://local", 403, "403", "scheme: local 路径不合法：lum://local"},
      {"lum://local/relative%2Fpath", 403, "403", "scheme: local 路径不合法：lum://local/relative%2Fpath"},
      // Cut at the NUL, the path would name the granted photo.
      {"lum://local/" + percentEncoded + "%00x", 403, "403",
       "scheme: local 路径不合法：lum://local/" + percentEncoded + "%00x"},
  };
  for (const Case& c : cases) {
    const Answer answer = get(c.url);
    EXPECT_EQ(answer.status, c.status) << c.url;
    EXPECT_EQ(answer.body, c.body) << c.url;
    EXPECT_EQ(answer.log, c.log) << c.url;
    // Refusals need the permission as well, or a page of another origin could not read their
    // status.
    EXPECT_TRUE(answer.cors) << c.url;
  }
  EXPECT_EQ(get("lum://local/" + percentEncoded).mimeType, "image/jpeg");
}

TEST_F(SchemeRouterTest, LocalHostWithoutAHostRefusesEverything) {
  const fs::path photo = files_.writeFile("granted/a.jpg", "jpeg");
  // With no host there are no session roots to consult, so even a file that exists is refused as
  // outside them.
  const SchemeRouter hostless(webRoot_, nullptr);
  const Answer answer = read(hostless.respond("lum://local/" + photo.string()));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.log, "scheme: local 越权拒绝：" + photo.string());
}

// The lookup ignores letter case and accepts a leading dot. An unknown or empty extension gets the
// general binary type.
TEST(SchemeMimeType, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"html", "text/html; charset=utf-8"}, {"HTM", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"JPG", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"ico", "image/x-icon"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"wasm", "application/wasm"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"txt", "text/plain; charset=utf-8"},
      {"map", "text/plain; charset=utf-8"}, {"CR3", "application/octet-stream"},
      {"", "application/octet-stream"}, {".png", "image/png"},
  };
  for (const auto& [extension, type] : cases) EXPECT_EQ(mimeType(extension), type) << extension;
}

// What follows the host is decoded once and kept whole, so a question mark or hash is part of the
// file name and does not start a query or fragment. One bad escape leaves the entire text
// undecoded: in %2Fbad%zz the valid %2F stays as well. An empty remainder or another prefix gives
// no path.
TEST(SchemeLocalPath, Decoding) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"lum://local/%2FUsers%2Fa%2Fb%201%2Ejpg", "/Users/a/b 1.jpg"},
      {"lum://local//Users/a/b.jpg", "/Users/a/b.jpg"},
      {"lum://local/%2Fa%3Fb%23c?x#y", "/a?b#c?x#y"},
      {"lum://local/%2Fbad%zz", "%2Fbad%zz"},
      {"lum://local/", std::nullopt},
      {"lum://local", std::nullopt},
      {"local/a", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(encodedLocalPath(url), path) << url;
}

}  // namespace
}  // namespace lum::mac
