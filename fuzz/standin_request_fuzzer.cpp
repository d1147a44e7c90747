// A request target sent to the stand-in photo server (tools/lum-photo-server),
// as tests and demos run it: whatever the path, it answers, and nothing
// outside its photos folder is ever sent (links there lead nowhere), neither
// a file's bytes nor a name.
#include <fuzzer/FuzzedDataProvider.h>
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fixture_files.h"
#include "numbered_jpeg.h"
#include "photo_server.h"
#include "reply.h"

namespace {

namespace fs = std::filesystem;

// Fixed, so that the seed corpus can name the photos: their ids follow from
// the order line and the file name.
const fs::path kScratch = "/tmp/lum-fuzz-standin";
constexpr char kToken[] = "fuzz-token";
constexpr std::string_view kSecret = "SECRET-OUTSIDE";

// Order line O1/L1 with a JPEG, a raw file and links to a secret folder
// beside the photos folder, whose file and file name are never to be sent.
std::unique_ptr<lum::server::PhotoServer> makeServer() {
  fs::remove_all(kScratch);
  const fs::path photos = kScratch / "photos";
  lum::fuzz::writeFixtureFile(photos / "O1/L1/a.jpg", lum::samples::numberedJpeg(1, 64, 48));
  lum::fuzz::writeFixtureFile(photos / "O1/L1/b.raw", "raw bytes");
  const fs::path secret = kScratch / "SECRET-OUTSIDE-dir";
  lum::fuzz::writeFixtureFile(secret / "SECRET-OUTSIDE.jpg", std::string(kSecret));
  fs::create_symlink(secret / "SECRET-OUTSIDE.jpg", photos / "O1/L1/link.jpg");
  fs::create_directory_symlink(secret, photos / "O1/L2");
  fs::create_directory_symlink(kScratch, photos / "O2");
  lum::server::ServerOptions options;
  options.photos = photos.string();
  options.token = kToken;
  options.discoveryPort = 0;
  std::string error;
  std::unique_ptr<lum::server::PhotoServer> server = lum::server::PhotoServer::Create(options, &error);
  if (!server) std::abort();
  return server;
}

std::string bodyOf(const lum::server::Reply& reply) {
  std::string bytes;
  if (!reply.body) return bytes;
  char buffer[4096];
  for (std::size_t count; (count = reply.body->Read(bytes.size(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, count);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<lum::server::PhotoServer> server = makeServer();
  FuzzedDataProvider input(data, size);
  httplib::Request request;
  request.method = input.ConsumeBool() ? "GET" : "POST";
  if (input.ConsumeBool()) request.headers.emplace("Authorization", std::string("Bearer ") + kToken);
  request.target = input.ConsumeRemainingBytesAsString();
  request.path = request.target.substr(0, request.target.find('?'));
  const lum::server::Reply reply = server->Respond(request);
  if (reply.status < 200 || reply.status > 599) std::abort();
  // Error texts repeat what the request said; what is served must come from
  // inside the photos folder.
  if (reply.status == 200 && bodyOf(reply).find(kSecret) != std::string::npos) std::abort();
  return 0;
}
