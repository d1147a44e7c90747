// lum-photo-server as its clients see it: started as a process on a loopback
// port, spoken to over HTTP and UDP.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dng_writer.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "loopback_port.h"
#include "numbered_jpeg.h"
#include "photo_server_process.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lum::Json;
using lum::test::PhotoServerProcess;
using lum::test::readFile;
using lum::test::TempDir;
using Clock = std::chrono::steady_clock;

// Distinctive enough that finding it in a log file can only mean the server wrote the token there;
// the tests pass it with --token and then search the sync log for it.
constexpr char kToken[] = "T0ken-that-must-not-leak";

// GLib returns a newly allocated string of 32 lower-case hex digits that the caller owns, so it is
// copied into `text` before g_free releases it.
std::string Md5(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(hex);
  g_free(hex);
  return text;
}

// Builds the id independently of the server, so a change to the server's scheme shows up as a
// failure here. The hash covers the decoded order id, the line id and the file name joined by
// slashes; the id is "p" plus the first 16 of its 32 hex digits, 17 characters in all. A file
// still arriving as c.jpg.uploading goes in as c.jpg, which is why its id survives the final
// rename.
std::string ExpectedPhotoId(const std::string& orderId, const std::string& lineId, const std::string& name) {
  return "p" + Md5(orderId + "/" + lineId + "/" + name).substr(0, 16);
}

// The file must exist. Nanoseconds are cut down to whole milliseconds, not rounded: 5 s and
// 1,999,999 ns give 5001. The manifest's updatedAt is compared with this number as text, so both
// sides have to truncate the same way.
std::int64_t ModifiedMs(const fs::path& file) {
  struct stat info;
  stat(file.c_str(), &info);
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Moves the file's modification time `seconds` away from what it is.
void ShiftModified(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
}

// An empty token means no Authorization header at all, which the server treats differently from a
// header with a wrong value.
httplib::Headers Bearer(const std::string& token) {
  return token.empty() ? httplib::Headers{} : httplib::Headers{{"Authorization", "Bearer " + token}};
}

// The 60 s read timeout leaves room for answers that a test delays or throttles on purpose. A test
// that wants to give up sooner shortens it on its own client.
httplib::Client ClientOf(const PhotoServerProcess& server) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60);
  return client;
}

// Makes a new client for each call, so threads can call this at the same time without sharing a
// connection. The result is false when no answer arrived, so callers check it before they read the
// status.
httplib::Result Get(const PhotoServerProcess& server, const std::string& path, const std::string& token = {}) {
  return ClientOf(server).Get(path.c_str(), Bearer(token));
}

// The ids go into the path exactly as given. Callers must percent-encode them where needed, and
// can in turn pass malformed or hostile segments such as "%2E%2E" through unchanged.
std::string ManifestPath(const std::string& orderId, const std::string& lineId) {
  return "/api/photos/orders/" + orderId + "/lines/" + lineId + "/manifest";
}

// A missing answer or a status other than 200 gives a default Json instead of failing here, so the
// caller's own expectations on the photos or the version have to catch it. The ids must already be
// percent-encoded, as for ManifestPath.
Json ManifestOf(const PhotoServerProcess& server, const std::string& orderId, const std::string& lineId,
                const std::string& token = {}) {
  const httplib::Result result = Get(server, ManifestPath(orderId, lineId), token);
  if (!result || result->status != 200) return Json();
  std::string error;
  return Json::parse(result->body, &error);
}

// Stays 0 by 0 when the bytes could not be opened as an image, a size that matches none of the
// expected ones.
struct PixelSize {
  int width = 0;
  int height = 0;
};

PixelSize JpegSize(const std::string& bytes) {
  // libvips does not copy the buffer, so `bytes` must outlive the image. It does here, because the
  // size is read and the image released before the function returns.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) return {};
  const PixelSize size{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return size;
}

// Everything the server sends back for the raw `request` until it closes
// the connection, or until 10 s pass without a byte.
std::string RawExchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The timeout applies to each recv by itself, not to the whole exchange, so a slow answer that
  // keeps moving is still read to its end.
  const timeval patience{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // The request has to go out whole in a single send; if connecting or sending fails, the answer
  // stays empty and the caller's check on the status line fails.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // recv gives 0 when the server closes and -1 on a timeout or a reset. Either ends the loop,
    // and the bytes received so far are kept, which lets a test look at an answer that was cut
    // short.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  close(fd);
  return answer;
}

// Everything a plain HTTP/1.0 GET gets back until the server closes.
std::string RawGet(int port, const std::string& path) {
  // Without keep-alive, HTTP/1.0 has the server close the connection after its answer, so
  // RawExchange ends at that close instead of waiting out its 10 s.
  return RawExchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// Gives each test its own photos folder and the means to fill it and start a server over it.
// GoogleTest builds a new fixture object for each test, so no files carry over. The servers are
// locals of the test bodies and are therefore gone before `photos_` is destroyed.
class PhotoServer : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because libvips must be started before JpegSize
  // or a test opens or saves an image with it.
  static void SetUpTestSuite() { ASSERT_TRUE(lum::mac::StartVips()); }

  // Different values of `number` give pictures with different content, so tests can tell two files
  // of the same dimensions apart.
  fs::path Photo(const fs::path& relative, int number, int width, int height) const {
    return photos_.writeFile(relative, lum::samples::numberedJpeg(number, width, height));
  }

  // The embedded preview is 1620 by 1080, and the size checks on raw.dng rest on these numbers:
  // its preview is expected at exactly that size and its thumb at 320 by 213.
  fs::path Dng(const fs::path& relative) const {
    lum::samples::DngFixture dng;
    dng.previewWidth = 1620;
    dng.previewHeight = 1080;
    dng.previewJpeg = lum::samples::numberedJpeg(7, dng.previewWidth, dng.previewHeight);
    // If `relative` is in fact absolute, the / operator yields it unchanged, so a path built from
    // makeDir's result works as well as one relative to the photos folder.
    const fs::path file = photos_.path() / relative;
    fs::create_directories(file.parent_path());
    lum::samples::writeDng(file, dng);
    return file;
  }

  // `args` are added to the server's command line. With `control` false the /control routes answer
  // 404, so tests that add or reset faults need the default.
  PhotoServerProcess Start(std::vector<std::string> args = {}, bool control = true) const {
    return PhotoServerProcess({std::move(args), photos_.path(), "127.0.0.1", control});
  }

  TempDir photos_;
};

TEST_F(PhotoServer, HealthAnswersOk) {
  const PhotoServerProcess server = Start();
  const httplib::Result result = Get(server, "/api/health");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, R"({"status":"ok"})");
}

// Checks the whole manifest for a folder that mixes finished photos, one still arriving and
// entries that must not be listed, then repeats the check against a second process.
TEST_F(PhotoServer, ManifestListsEachPhotoWithStableIdsAndChecksums) {
  // The space and the non-ASCII characters make the encoded and decoded forms differ: the request
  // below carries the percent-encoded id, while the manifest and the photo ids must use the
  // decoded one.
  const std::string orderId = "订单 1";
  const fs::path line = photos_.makeDir(fs::path(orderId) / "L1");
  const fs::path jpeg = Photo(line / "b.jpg", 1, 64, 48);
  const fs::path dng = Dng(line / "a.dng");
  // The .uploading suffix marks a file that is still arriving. It is listed under its final name,
  // c.jpg, with complete false.
  const fs::path arriving = Photo(line / "c.jpg.uploading", 2, 64, 48);
  // This hidden file, the directory with a photo's name and the link to a file outside the line
  // must all be left out, which is why the manifest holds exactly three photos.
  photos_.writeFile(line / ".hidden.jpg", "x");
  photos_.makeDir(line / "folder.jpg");
  fs::create_symlink(photos_.writeFile("outside.jpg", "secret"), line / "link.jpg");

  // The manifest is expected in name order. b.jpg is written before a.dng above, so a listing in
  // order of creation would not pass.
  const struct {
    std::string name;
    fs::path file;
    bool complete;
  } expected[] = {{"a.dng", dng, true}, {"b.jpg", jpeg, true}, {"c.jpg", arriving, false}};
  std::string firstVersion;
  // A second process lists the same ids: they hold across restarts.
  for (int run = 0; run < 2; ++run) {
    const PhotoServerProcess server = Start();
    const Json manifest = ManifestOf(server, "%E8%AE%A2%E5%8D%95%201", "L1");
    ASSERT_EQ(manifest["photos"].size(), 3u) << manifest.dump();
    EXPECT_EQ(manifest["orderId"].asString(), orderId);
    EXPECT_EQ(manifest["orderLineId"].asString(), "L1");
    EXPECT_EQ(manifest["version"].asString().size(), 32u);
    // The first run sets the reference and the second is compared with it, so the version has to
    // depend on the folder alone and not on the process.
    if (run == 0) firstVersion = manifest["version"].asString();
    EXPECT_EQ(manifest["version"].asString(), firstVersion);
    for (std::size_t i = 0; i < 3; ++i) {
      const Json& photo = manifest["photos"].at(i);
      const auto& want = expected[i];
      const std::string id = ExpectedPhotoId(orderId, "L1", want.name);
      EXPECT_EQ(photo["photoId"].asString(), id) << want.name;
      EXPECT_EQ(photo["fileName"].asString(), want.name);
      EXPECT_EQ(photo["rawUri"].asString(), "zet-photo://raw/" + id);
      EXPECT_EQ(photo["previewUri"].asString(), "zet-photo://preview/" + id);
      EXPECT_EQ(photo["thumbUri"].asString(), "zet-photo://thumb/" + id);
      // For c.jpg this is the checksum of the file under its .uploading name, so checksum, size
      // and time are reported for an unfinished file too.
      EXPECT_EQ(photo["md5"].asString(), Md5(readFile(want.file))) << want.name;
      EXPECT_EQ(photo["fileSize"].asInt64(), static_cast<long long>(fs::file_size(want.file))) << want.name;
      EXPECT_EQ(photo["updatedAt"].asString(), std::to_string(ModifiedMs(want.file))) << want.name;
      for (const char* flag : {"complete", "rawUploaded", "previewUploaded", "thumbUploaded"}) {
        // Checking the type first keeps a flag that is absent or of another type from passing as
        // false for the unfinished photo.
        ASSERT_TRUE(photo[flag].isBool()) << want.name << " " << flag;
        EXPECT_EQ(photo[flag].asBool(), want.complete) << want.name << " " << flag;
      }
    }
  }
}

// Walks one folder through a touch, an added file and a finished upload against a single running
// server, comparing each version with the one just before it.
TEST_F(PhotoServer, VersionChangesWithTheFolderOnly) {
  const fs::path line = photos_.makeDir("O/L");
  const fs::path first = Photo("O/L/1.jpg", 1, 32, 32);
  const PhotoServerProcess server = Start();
  const auto version = [&] { return ManifestOf(server, "O", "L")["version"].asString(); };

  const std::string initial = version();
  EXPECT_EQ(version(), initial) << "unchanged folder";
  // A whole minute is far beyond any rounding of file times, and the content stays the same, so
  // the time alone must change the version.
  ShiftModified(first, -60);
  const std::string touched = version();
  EXPECT_NE(touched, initial) << "modification time";
  Photo("O/L/2.jpg.uploading", 2, 32, 32);
  const std::string arriving = version();
  EXPECT_NE(arriving, touched) << "file added";
  // Renaming keeps the file's bytes, size and modification time, so the version must also take in
  // the name or the upload state. The id is the one the photo would have had while arriving, since
  // it is made from the final name.
  fs::rename(line / "2.jpg.uploading", line / "2.jpg");
  const Json done = ManifestOf(server, "O", "L");
  EXPECT_NE(done["version"].asString(), arriving) << "upload finished";
  EXPECT_TRUE(done["photos"].at(1)["complete"].asBool());
  EXPECT_EQ(done["photos"].at(1)["photoId"].asString(), ExpectedPhotoId("O", "L", "2.jpg"));
}

// Raw and original must both return the file byte for byte, DNG included, while preview and thumb
// are JPEGs scaled to fit.
TEST_F(PhotoServer, ServesFileBytesAndPreviewsAtTheirSizes) {
  const fs::path large = Photo("O/L/large.jpg", 1, 3000, 2000);
  const fs::path small = Photo("O/L/small.jpg", 2, 200, 100);
  const fs::path dng = Dng("O/L/raw.dng");
  const PhotoServerProcess server = Start();
  const auto path = [](const std::string& name, const std::string& kind) {
    return "/api/photos/" + ExpectedPhotoId("O", "L", name) + "/" + kind;
  };
  for (const fs::path& file : {large, dng}) {
    for (const char* kind : {"raw", "original"}) {
      const httplib::Result result = Get(server, path(file.filename(), kind));
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 200) << file << " " << kind;
      // Comparing inside EXPECT_TRUE keeps a failure from printing the binary contents of both
      // files.
      EXPECT_TRUE(result->body == readFile(file)) << file << " " << kind;
    }
  }
  // The long edge is limited to 2048 for a preview and 320 for a thumb, and the other edge
  // follows: 2000 * 2048 / 3000 = 1365.3 gives 1365, and 2000 * 320 / 3000 = 213.3 gives 213.
  // Pictures already within the limit are not enlarged, so small.jpg stays 200 by 100 and the
  // DNG's preview stays 1620 by 1080.
  const struct {
    std::string name;
    std::string kind;
    int width;
    int height;
  } cases[] = {
      {"large.jpg", "preview", 2048, 1365}, {"large.jpg", "thumb", 320, 213}, {"small.jpg", "preview", 200, 100},
      {"raw.dng", "preview", 1620, 1080},   {"raw.dng", "thumb", 320, 213},
  };
  for (const auto& c : cases) {
    const httplib::Result result = Get(server, path(c.name, c.kind));
    ASSERT_TRUE(result) << c.name << " " << c.kind;
    EXPECT_EQ(result->status, 200) << c.name << " " << c.kind;
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg");
    const PixelSize size = JpegSize(result->body);
    EXPECT_EQ(size.width, c.width) << c.name << " " << c.kind;
    EXPECT_EQ(size.height, c.height) << c.name << " " << c.kind;
  }
}

// The same bytes at the same size and time stand for the same file, so the
// kept preview shows; a new time makes a new one.
TEST_F(PhotoServer, PreviewsAreMadeOnceForEachVersionOfAFile) {
  // Saves as TIFF because libvips writes it uncompressed by default: two different pictures of 400
  // by 300 then take the same number of bytes, which the comparison by size and time below needs.
  const auto saveTiff = [this](int number) {
    VipsImage* image = nullptr;
    const std::string jpeg = lum::samples::numberedJpeg(number, 400, 300);
    // The pixels may be decoded only when the TIFF is saved, so `jpeg` has to stay alive until
    // then.
    image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(vips_tiffsave(image, (photos_.path() / "O/L/photo.tif").c_str(), nullptr), 0);
    g_object_unref(image);
  };
  photos_.makeDir("O/L");
  saveTiff(1);
  const fs::path file = photos_.path() / "O/L/photo.tif";
  const std::string thumb = "/api/photos/" + ExpectedPhotoId("O", "L", "photo.tif") + "/thumb";
  const PhotoServerProcess server = Start();

  // Many first requests at once still get one whole preview.
  std::vector<std::string> bodies(8);
  // Each thread writes only its own element of `bodies`, and the vector is not resized while they
  // run, so no lock is needed. A failed request leaves its string empty, which the checks after
  // the join catch.
  std::vector<std::thread> clients;
  for (std::string& body : bodies) {
    clients.emplace_back([&] {
      const httplib::Result result = Get(server, thumb);
      if (result && result->status == 200) body = result->body;
    });
  }
  // All threads are joined before the first ASSERT, because a failed ASSERT returns from the test
  // and destroying a thread that is still joinable ends the program.
  for (std::thread& client : clients) client.join();
  ASSERT_FALSE(bodies[0].empty());
  for (const std::string& body : bodies) EXPECT_TRUE(body == bodies[0]);

  const auto modified = fs::last_write_time(file);
  const auto size = fs::file_size(file);
  saveTiff(2);
  // The next check proves something only if the size really is unchanged, so the test stops here
  // otherwise.
  ASSERT_EQ(fs::file_size(file), size);
  // Saving moved the modification time. Putting it back leaves the pixels as the sole difference,
  // and the old thumb must then still be served.
  fs::last_write_time(file, modified);
  EXPECT_TRUE(Get(server, thumb)->body == bodies[0]) << "kept for the same size and time";
  ShiftModified(file, 60);
  const httplib::Result remade = Get(server, thumb);
  EXPECT_EQ(remade->status, 200);
  EXPECT_FALSE(remade->body == bodies[0]) << "made again for a new time";
}

// Control is switched off for this server, so that /control/faults too must look like a path that
// does not exist.
TEST_F(PhotoServer, AnswersNotFoundForWhatTheFolderDoesNotHold) {
  Photo("O/L/a.jpg", 1, 32, 32);
  Photo("O/L/b.jpg.uploading", 2, 32, 32);
  photos_.writeFile("O/L/.secret/c.jpg", "x");
  const std::string a = ExpectedPhotoId("O", "L", "a.jpg");
  const std::string b = ExpectedPhotoId("O", "L", "b.jpg");
  const PhotoServerProcess server = Start({}, false);
  // The cases cover an unknown line, an encoded "..", an encoded slash inside an id, a hidden
  // folder, a malformed escape, NUL bytes, ids that match no listed photo, an unknown kind of
  // image, the bytes and thumb of a photo still arriving, and a GET on the route that takes sync
  // requests by POST. Photo b does have an id, but its files are not served until the upload is
  // done.
  const struct {
    std::string method;
    std::string path;
  } cases[] = {
      {"GET", ManifestPath("O", "nope")},
      {"GET", ManifestPath("O", "%2E%2E")},
      {"GET", ManifestPath("O%2FL", "L")},
      {"GET", ManifestPath("O", ".secret")},
      {"GET", ManifestPath("O", "L%ZZ")},
      // The name the file system sees ends at a NUL: this would be the
      // photos folder itself.
      {"GET", ManifestPath("%00x", "L")},
      {"GET", ManifestPath("O", "L%00x")},
      {"GET", "/api/photos/" + ExpectedPhotoId("O", ".secret", "c.jpg") + "/raw"},
      {"GET", "/api/photos/pffffffffffffffff/raw"},
      {"GET", "/api/photos/" + a + "/huge"},
      {"GET", "/api/photos/" + b + "/raw"},
      {"GET", "/api/photos/" + b + "/thumb"},
      {"GET", "/api/nothing"},
      {"GET", "/store/photo/import/tasks/sync"},
      {"POST", "/control/faults"},
  };
  httplib::Client client = ClientOf(server);
  for (const auto& c : cases) {
    const httplib::Result result =
        c.method == "GET" ? client.Get(c.path.c_str()) : client.Post(c.path.c_str(), "{}", "application/json");
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 404) << c.method << " " << c.path;
    std::string error;
    // The refusal is JSON as well and repeats the status in its code field, so a plain 404 page
    // would not pass.
    EXPECT_EQ(Json::parse(result->body, &error)["code"].asInt(), 404) << c.path << ": " << result->body;
  }
}

// Sends each kind of request without a token, with a wrong one or with the right one, then checks
// what the sync log kept of the three sync requests.
TEST_F(PhotoServer, TokenGuardsAllButHealthAndControlAndLogsOnlyItsVerdict) {
  Photo("O/L/a.jpg", 1, 32, 32);
  const std::string thumb = "/api/photos/" + ExpectedPhotoId("O", "L", "a.jpg") + "/thumb";
  const std::string sync = "/api/store/photo/import/tasks/sync";
  const PhotoServerProcess server = Start({"--token", kToken});
  // The scheme is matched without regard to case and may be followed by more than one space, yet
  // the right token under Basic is refused. /api/nothing gives 401 without the token and 404 with
  // it, so the token is checked before the path is looked up.
  const struct {
    std::string method;
    std::string path;
    std::string authorization;  // empty: none sent
    int status;
  } cases[] = {
      {"GET", "/api/health", "", 200},
      {"GET", ManifestPath("O", "L"), "", 401},
      {"GET", ManifestPath("O", "L"), "Bearer wrong", 401},
      {"GET", ManifestPath("O", "L"), std::string("Bearer ") + kToken, 200},
      {"GET", ManifestPath("O", "L"), std::string("bearer  ") + kToken, 200},
      {"GET", ManifestPath("O", "L"), std::string("Basic ") + kToken, 401},
      {"GET", thumb, "", 401},
      {"GET", thumb, std::string("Bearer ") + kToken, 200},
      {"GET", "/api/nothing", "", 401},
      {"GET", "/api/nothing", std::string("Bearer ") + kToken, 404},
      {"POST", sync, "", 401},
      {"POST", sync, "Bearer wrong", 401},
      {"POST", sync, std::string("Bearer ") + kToken, 200},
      {"POST", "/control/reset", "", 200},
  };
  httplib::Client client = ClientOf(server);
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    const httplib::Result result = c.method == "GET" ? client.Get(c.path.c_str(), headers)
                                                     : client.Post(c.path.c_str(), headers, "{}", "application/json");
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path << " with '" << c.authorization << "'";
  }
  const std::vector<Json> log = server.syncLog();
  // Only the three requests to the sync route are logged, refused ones included, in the order they
  // were sent.
  ASSERT_EQ(log.size(), 3u);
  const struct {
    const char* authorization;
    int status;
  } logged[] = {{"absent", 401}, {"invalid", 401}, {"valid", 200}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i]["authorization"].asString(), logged[i].authorization) << i;
    EXPECT_EQ(log[i]["status"].asInt(), logged[i].status) << i;
  }
  // Searches the raw text of the file, so the token would be found in whatever field or form of
  // line it had been written.
  EXPECT_EQ(readFile(server.syncLogPath()).find(kToken), std::string::npos);
}

// A request body is read only from a sender with the token and only up to
// its route's cap. Every other one is answered from the headers alone (the
// test sends no body at all, so a server that waited for it would answer
// nothing), the connection ends with the answer, and no refused body is
// logged.
TEST_F(PhotoServer, RefusesBodiesFromTheHeadersAloneAndNeverLogsThem) {
  const PhotoServerProcess server = Start({"--token", kToken});
  const std::string sync = "POST /api/store/photo/import/tasks/sync HTTP/1.1\r\nHost: x\r\n";
  const std::string token = std::string("Authorization: Bearer ") + kToken + "\r\n";
  // 16777217 is one byte more than 16 MiB (16 * 1024 * 1024 = 16777216). The first two cases
  // announce 64 MiB, well past that cap, and still expect 401, so the token is judged before the
  // length. A chunked body announces no length and gets 411. For the manifest's GET even 10 bytes
  // are too many.
  const struct {
    const char* name;
    std::string head;  // the request up to its blank line
    int status;
    const char* logged;  // the sync log's "authorization"; null: not logged
  } cases[] = {
      {"no token", sync + "Content-Length: 67108864\r\n", 401, "absent"},
      {"wrong token", sync + "Authorization: Bearer wrong\r\nContent-Length: 67108864\r\n", 401, "invalid"},
      {"past the sync cap", sync + token + "Content-Length: 16777217\r\n", 413, "valid"},
      {"length unknown", sync + token + "Transfer-Encoding: chunked\r\n", 411, "valid"},
      {"a GET with a body", "GET /api/photos/orders/O/lines/L/manifest HTTP/1.1\r\nHost: x\r\n" + token +
                                "Content-Length: 10\r\n", 413, nullptr},
      {"no such path", "POST /api/nothing HTTP/1.1\r\nHost: x\r\n" + token + "Content-Length: 10\r\n", 404,
       nullptr},
  };
  std::vector<const char*> logged;
  for (const auto& c : cases) {
    // The extra CRLF ends the headers. A server that waited for the announced body would leave the
    // answer empty after 10 s, and the check on the status line would fail.
    const std::string answer = RawExchange(server.port(), c.head + "\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << c.name << ": " << answer;
    if (c.logged) logged.push_back(c.logged);
  }
  // A small body sent whole with the headers is not read or logged either.
  const std::string secret = R"({"leak":"never-in-the-log"})";
  // No token is sent, so this must get 401 even though the body has already arrived along with the
  // headers.
  const std::string answer =
      RawExchange(server.port(), sync + "Content-Length: " + std::to_string(secret.size()) + "\r\n\r\n" + secret);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer;
  logged.push_back("absent");

  // `logged` holds the expected verdicts in the order of sending, without the cases that never
  // reach the sync route, so it gives both the number of lines and their order.
  const std::vector<Json> log = server.syncLogOf(logged.size());
  ASSERT_EQ(log.size(), logged.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["authorization"].asString(), logged[i]) << i;
    EXPECT_TRUE(log[i]["body"].isNull()) << i << ": " << log[i].dump();
  }
  EXPECT_EQ(readFile(server.syncLogPath()).find("never-in-the-log"), std::string::npos);
}

// Started without --token, so requests are answered 200 whatever they carry. The log still records
// a Bearer header as valid, a missing one as absent and any other scheme used here as invalid.
TEST_F(PhotoServer, LogsEachSyncRequestAsOneLine) {
  const PhotoServerProcess server = Start();
  httplib::Client client = ClientOf(server);
  // A body that parses as JSON is logged as JSON, and one that does not is logged as a string. The
  // third body is a JSON string holding the byte FF, which is not valid UTF-8 and comes out as the
  // replacement character, EF BF BD. The paths show that the route also answers under a prefix
  // such as /x/y.
  const struct {
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string expected;  // the logged line
  } cases[] = {
      {"/api/store/photo/import/tasks/sync",
       {{"Authorization", "Bearer any"}, {"X-Tenant-Id", "42"}},
       R"({"externalTaskId":"t-1","files":[]})",
       R"({"path":"/api/store/photo/import/tasks/sync","tenant":"42","contentType":"application/json",)"
       R"("authorization":"valid","status":200,"body":{"externalTaskId":"t-1","files":[]}})"},
      {"/store/photo/import/tasks/sync",
       {},
       "not json",
       R"({"path":"/store/photo/import/tasks/sync","tenant":null,"contentType":"application/json",)"
       R"("authorization":"absent","status":200,"body":"not json"})"},
      {"/x/y/store/photo/import/tasks/sync",
       {{"Authorization", "Basic eDp5"}},
       "\"bad \xff byte\"",
       R"({"path":"/x/y/store/photo/import/tasks/sync","tenant":null,"contentType":"application/json",)"
       R"("authorization":"invalid","status":200,"body":"bad )" "\xEF\xBF\xBD" R"( byte"})"},
  };
  for (const auto& c : cases) {
    const httplib::Result result = client.Post(c.path.c_str(), c.headers, c.body, "application/json");
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 200) << c.path;
    EXPECT_EQ(result->body, R"({"code":0})");
  }
  const std::string text = readFile(server.syncLogPath());
  std::string expected;
  for (const auto& c : cases) expected += c.expected + "\n";
  // The comparison is on the exact text, so the order of the keys, the absence of spaces and the
  // newline after each entry are all part of the format.
  EXPECT_EQ(text, expected);

  // Lines from many senders at once never interleave.
  std::vector<httplib::Error> errors(16, httplib::Error::Success);
  std::vector<std::thread> senders;
  for (int i = 0; i < 16; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run; each
    // thread then writes only its own slot of `errors`.
    senders.emplace_back([&server, &errors, i] {
      errors[i] = ClientOf(server)
                      .Post("/store/photo/import/tasks/sync", R"({"n":)" + std::to_string(i) + "}", "application/json")
                      .error();
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (const httplib::Error error : errors) EXPECT_EQ(error, httplib::Error::Success) << httplib::to_string(error);
  const std::vector<Json> log = server.syncLog();
  ASSERT_EQ(log.size(), 3u + 16u);
  // The senders may finish in any order, so only the shape of each line is checked, not which
  // number it carries.
  for (std::size_t i = 3; i < log.size(); ++i) EXPECT_TRUE(log[i]["body"]["n"].isNumber());
}

// The faults are tried in the order they were added and the first that matches answers. The thumb
// therefore gets 404, while the preview falls through to the last one, "/", and gets 503. The
// manifest gets "not json" once, since that fault has times 1, and the 500 of the next match after
// that.
TEST_F(PhotoServer, FaultsReplaceAnswersUntilUsedUpOrReset) {
  Photo("O/L/a.jpg", 1, 32, 32);
  const std::string photo = "/api/photos/" + ExpectedPhotoId("O", "L", "a.jpg");
  const PhotoServerProcess server = Start();
  server.addFault(Json::parse(R"({"match":")" + photo + R"(/thumb","status":404})", nullptr));
  server.addFault(Json::parse(R"({"match":")" + ManifestPath("O", "L") + R"(","status":200,"body":"not json","times":1})", nullptr));
  server.addFault(Json::parse(R"({"match":"/api/photos/orders/","status":500,"body":"{\"code\":500}"})", nullptr));
  server.addFault(Json::parse(R"({"match":"/","status":503})", nullptr));
  const struct {
    std::string path;
    int status;
    std::string body;  // empty: not checked
  } cases[] = {
      {photo + "/thumb", 404, ""},
      {photo + "/preview", 503, ""},
      {ManifestPath("O", "L"), 200, "not json"},
      {ManifestPath("O", "L"), 500, R"({"code":500})"},
      {"/api/health", 503, ""},
  };
  for (const auto& c : cases) {
    const httplib::Result result = Get(server, c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(result->body, c.body) << c.path;
    }
  }
  // Resetting must work even while the fault on "/" is in force, and the real answers must return
  // at once.
  server.resetFaults();
  EXPECT_EQ(Get(server, photo + "/thumb")->status, 200);
  EXPECT_NE(ManifestOf(server, "O", "L")["photos"].size(), 0u);
}

TEST_F(PhotoServer, RefusesFaultsItCannotApply) {
  const PhotoServerProcess server = Start();
  httplib::Client client = ClientOf(server);
  // In turn: text that is not JSON, an array instead of an object, no match, a match without its
  // leading slash, "stall" in place of "stallMs", a status given as a string, a status of 42, zero
  // times, a negative delay and a fractional rate.
  for (const std::string body : {"[", R"(["match"])", R"({"status":500})", R"({"match":"api","status":500})",
                                 R"({"match":"/","stall":5})", R"({"match":"/","status":"500"})",
                                 R"({"match":"/","status":42})", R"({"match":"/","times":0})",
                                 R"({"match":"/","stallMs":-1})", R"({"match":"/","bytesPerSecond":1.5})"}) {
    const httplib::Result result = client.Post("/control/faults", body, "application/json");
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 400) << body;
  }
  // Several of the refused faults match "/", so a normal answer here shows that none of them was
  // kept.
  EXPECT_EQ(Get(server, "/api/health")->status, 200);
}

TEST_F(PhotoServer, StallSendsNothingBeforeTheAnswer) {
  const PhotoServerProcess server = Start();
  // Two uses are needed: the request that times out takes the first, and the one that is measured
  // takes the second.
  server.addFault(Json::parse(R"({"match":"/api/health","stallMs":1500,"times":2})", nullptr));
  httplib::Client impatient = ClientOf(server);
  // The arguments are seconds and microseconds, so this client gives up after 300 ms, well within
  // the 1500 ms stall. Its empty result shows that not even the headers were sent early.
  impatient.set_read_timeout(0, 300'000);
  const httplib::Result timedOut = impatient.Get("/api/health");
  EXPECT_FALSE(timedOut);
  const Clock::time_point start = Clock::now();
  const httplib::Result answered = Get(server, "/api/health");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  // The bound is 100 ms below the stall, to allow for small differences in timing.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(PhotoServer, ResetSendsTheHeadersAndPartOfTheBody) {
  const fs::path file = Photo("O/L/a.jpg", 1, 400, 300);
  const std::string bytes = readFile(file);
  const std::string raw = "/api/photos/" + ExpectedPhotoId("O", "L", "a.jpg") + "/raw";
  const PhotoServerProcess server = Start();
  // A cut of 0 must deliver the headers and nothing else, and a cut of 1000 exactly the first 1000
  // bytes of the file.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1000}}) {
    server.addFault(Json::parse(R"({"match":")" + raw + R"(","resetAfterBytes":)" + std::to_string(cut) + "}", nullptr));
    // Read through a raw socket because an HTTP client reports a body shorter than its
    // Content-Length as an error instead of handing over the part that came.
    const std::string answer = RawGet(server.port(), raw);
    const std::size_t headersEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos) << cut;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << cut;
    // The headers must still announce the full size, since that is how a client can tell that the
    // body was cut.
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(bytes.size()) + "\r\n"), std::string::npos) << cut;
    EXPECT_TRUE(answer.substr(headersEnd + 4) == bytes.substr(0, cut)) << cut;
    // Without this the fault for the first cut would still match and answer in place of the
    // second.
    server.resetFaults();
  }
  EXPECT_TRUE(Get(server, raw)->body == bytes);
}

TEST_F(PhotoServer, ThrottledBodyArrivesWholeAndSlowly) {
  // Raw answers return the bytes as they are, so the content need not be a real picture. At 20000
  // bytes per second these 30000 bytes take 1.5 s, and the bound below allows 100 ms less.
  const fs::path file = photos_.writeFile("O/L/a.jpg", std::string(30000, 'x'));
  const std::string raw = "/api/photos/" + ExpectedPhotoId("O", "L", "a.jpg") + "/raw";
  const PhotoServerProcess server = Start();
  server.addFault(Json::parse(R"({"match":")" + raw + R"(","bytesPerSecond":20000})", nullptr));
  const Clock::time_point start = Clock::now();
  const httplib::Result result = Get(server, raw);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->body == readFile(file));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(PhotoServer, DiscoveryAnswersTheQueryAlone) {
  // The port is chosen for UDP, the protocol of discovery, and is separate from the server's HTTP
  // port.
  const int discoveryPort = lum::test::unusedLoopbackPort(SOCK_DGRAM);
  const PhotoServerProcess server = Start({"--discovery-port", std::to_string(discoveryPort), "--hostname", "studio-7"});
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(discoveryPort));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Sent first, so that a reply to any of them would arrive first.
  for (const std::string datagram : {"ZET-DISCOVERX", "zet-discover", "ZET-DISCOVE", "", "ZET-DISCOVER"}) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  char buffer[2048];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  close(fd);
  ASSERT_GT(n, 0);
  std::string error;
  // One recv returns one whole datagram, so the reply needs no reassembly before it is parsed.
  const Json reply = Json::parse(std::string(buffer, static_cast<std::size_t>(n)), &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(reply["hostname"].asString(), "studio-7");
  // The reply names the HTTP port, which the client needs next, not the discovery port it has just
  // used.
  EXPECT_EQ(reply["port"].asInt(), server.port());
  ASSERT_TRUE(reply["ips"].isArray());
  // Loopback addresses must be left out, as they are of no use to another machine. The list may be
  // empty on a host without a network, and nothing is checked then.
  for (const Json& ip : reply["ips"].items()) {
    EXPECT_TRUE(ip["ip"].isString());
    EXPECT_FALSE(ip["ip"].asString().starts_with("127.")) << ip["ip"].asString();
  }
}

TEST_F(PhotoServer, SignalsStopItCleanlyEvenMidStall) {
  Photo("O/L/a.jpg", 1, 32, 32);
  for (const int signal : {SIGTERM, SIGINT}) {
    TempDir temp;
    // Set before Start so that the server process inherits it and makes its preview folder inside
    // `temp`, where no other process adds to the count.
    const lum::test::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    const auto previewFolders = [&temp] {
      int count = 0;
      for (const fs::directory_entry& entry : fs::directory_iterator(temp.path())) {
        // The bool counts as 0 or 1, so this adds up the entries whose names have the server's
        // prefix.
        count += entry.path().filename().string().starts_with("lum-photo-server-");
      }
      return count;
    };
    PhotoServerProcess server = Start();
    // Makes the server write a thumb first, so that its preview folder is in use and not just
    // empty when the signal arrives.
    ASSERT_EQ(Get(server, "/api/photos/" + ExpectedPhotoId("O", "L", "a.jpg") + "/thumb")->status, 200);
    EXPECT_EQ(previewFolders(), 1);
    server.addFault(Json::parse(R"({"match":"/api/health","stallMs":60000})", nullptr));
    // The result is ignored: this request is there only to be held in the 60 s stall when the
    // signal comes, and stopping the server ends it.
    std::thread stalled([&server] { Get(server, "/api/health"); });
    // Gives the request time to reach the server and enter its stall before the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Expects an exit status of 0, so the signal must lead to an orderly exit instead of killing
    // the process.
    EXPECT_EQ(server.stop(signal), 0) << strsignal(signal);
    stalled.join();
    EXPECT_EQ(previewFolders(), 0) << "the preview folder is removed";
  }
}

// Runs the program once to write the demo folder, checks that its output names some of the files,
// then serves that folder and fetches the thumb of each photo listed.
TEST_F(PhotoServer, MakeDemoWritesOrderLinesTheServerLists) {
  const fs::path demo = photos_.path() / "demo";
  const lum::test::ProgramOutcome outcome = lum::test::runProgram(LUM_PHOTO_SERVER_BINARY, {"--make-demo", demo.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const char* file : {"DEMO-1001/L2/IMG_0006.dng", "DEMO-1001/L4/IMG_0015.jpg", "DEMO-1001/L4/IMG_0015.dng"}) {
    EXPECT_NE(outcome.out.find((demo / file).string()), std::string::npos) << file << "\n" << outcome.out;
  }
  const PhotoServerProcess server({{}, demo});
  const struct {
    std::string orderId;
    std::string lineId;
    std::size_t photos;
  } lines[] = {{"DEMO-1001", "L1", 3}, {"DEMO-1001", "L2", 3}, {"DEMO-1002", "L1", 4}, {"DEMO-1001", "L3", 3},
               {"DEMO-1001", "L4", 3}};
  for (const auto& line : lines) {
    const Json manifest = ManifestOf(server, line.orderId, line.lineId);
    ASSERT_EQ(manifest["photos"].size(), line.photos) << line.orderId << "/" << line.lineId;
    for (const Json& photo : manifest["photos"].items()) {
      const httplib::Result thumb = Get(server, "/api/photos/" + photo["photoId"].asString() + "/thumb");
      ASSERT_TRUE(thumb);
      // A width of 320 proves that the thumb can be opened as an image and that its source was at
      // least that wide, because smaller pictures are not enlarged.
      EXPECT_EQ(JpegSize(thumb->body).width, 320) << photo["fileName"].asString();
    }
  }
}

TEST_F(PhotoServer, BadStartsExitWithAMessage) {
  // Stays alive through the whole test because one case below needs a port that is already taken.
  const PhotoServerProcess running = Start();
  const std::string photos = photos_.path().string();
  // Status 2 stands for a command line that cannot be used and 1 for a valid one whose start
  // fails. Port 70000 is above 65535, "12a" has trailing text, and an empty token is refused
  // instead of being taken as none. Port 0 lets the system choose a free port, so those cases fail
  // for the reason they name and not over the port.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "usage: lum-photo-server"},
      {{"--photos"}, 2, "usage:"},
      {{"--photos", photos, "--port", "70000"}, 2, "usage:"},
      {{"--photos", photos, "--port", "12a"}, 2, "usage:"},
      {{"--photos", photos, "--token", ""}, 2, "usage:"},
      {{"--photos", photos, "--verbose"}, 2, "usage:"},
      {{"--make-demo"}, 2, "usage:"},
      {{"--photos", photos + "/missing"}, 1, "照片目录不存在"},
      {{"--photos", photos, "--port", std::to_string(running.port())}, 1, "端口已被占用"},
      {{"--photos", photos, "--port", "0", "--host", "not an address"}, 1, "无法监听"},
      {{"--photos", photos, "--port", "0", "--sync-log", photos + "/missing/sync.jsonl"}, 1, "无法打开同步日志"},
  };
  for (const auto& c : cases) {
    const lum::test::ProgramOutcome outcome = lum::test::runProgram(LUM_PHOTO_SERVER_BINARY, c.args);
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(outcome.status, c.status) << name;
    // Messages belong on standard error alone, so standard output must stay empty even when the
    // usage text is shown.
    EXPECT_EQ(outcome.out, "") << name;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << name << ": " << outcome.err;
  }
}

}  // namespace
