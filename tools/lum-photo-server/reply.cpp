#include "reply.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "faults.h"
#include "json.h"

namespace lum::server {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// A throttled body goes out in about ten pieces a second.
constexpr int kPiecesPerSecond = 10;

// What one response's provider keeps between its calls.
struct Delivery {
  std::shared_ptr<const ReplyBody> body;
  std::uint64_t total = 0;  // the body's bytes, then the filler's
  std::uint64_t cutAt = 0;  // bytes sent before the connection is dropped
  std::int64_t bytesPerSecond = 0;
  bool closes = false;  // the connection ends once everything is out
  std::optional<std::chrono::steady_clock::time_point> started;
};

std::chrono::steady_clock::duration TimeFor(std::uint64_t bytes, std::int64_t bytesPerSecond) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(bytesPerSecond)));
}

// Sends the piece at `offset`: body bytes, then filler, paced. False when
// the connection is to be dropped; answering false makes httplib close it.
bool SendPiece(Delivery& delivery, FaultSwitches& switches, std::uint64_t offset, httplib::DataSink& sink) {
  if (offset >= delivery.cutAt) return false;
  if (!delivery.started) delivery.started = std::chrono::steady_clock::now();
  std::size_t piece = std::min<std::uint64_t>(kChunkBytes, delivery.cutAt - offset);
  if (delivery.bytesPerSecond > 0) {
    piece = std::min<std::size_t>(piece, std::max<std::int64_t>(1, delivery.bytesPerSecond / kPiecesPerSecond));
  }
  char buffer[kChunkBytes];
  std::size_t count = piece;
  if (offset < delivery.body->size()) count = delivery.body->Read(offset, buffer, piece);
  else std::fill_n(buffer, piece, 'x');
  if (count == 0 || !sink.write(buffer, count)) return false;
  const std::uint64_t sent = offset + count;
  if (delivery.closes && sent == delivery.total) return false;
  return delivery.bytesPerSecond <= 0 ||
         switches.SleepUntil(*delivery.started + TimeFor(sent, delivery.bytesPerSecond));
}

// Padding headers "X-Padding-<n>" whose values take `bytes` in all, each at
// most `lineBytes`.
void AddPadding(httplib::Response& response, std::int64_t bytes, std::int64_t lineBytes) {
  for (int n = 1; bytes > 0; ++n) {
    const std::int64_t line = std::min(bytes, lineBytes);
    response.set_header("X-Padding-" + std::to_string(n), std::string(static_cast<std::size_t>(line), 'h'));
    bytes -= line;
  }
}

}  // namespace

std::shared_ptr<const ReplyBody> ReplyBody::FromText(std::string text) {
  std::shared_ptr<ReplyBody> body(new ReplyBody());
  body->size_ = text.size();
  body->text_ = std::move(text);
  return body;
}

std::shared_ptr<const ReplyBody> ReplyBody::FromFile(const std::filesystem::path& file) {
  std::shared_ptr<ReplyBody> body(new ReplyBody());
  body->fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (body->fd_ < 0 || fstat(body->fd_, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  body->size_ = static_cast<std::uint64_t>(info.st_size);
  return body;
}

ReplyBody::~ReplyBody() {
  if (fd_ >= 0) close(fd_);
}

std::size_t ReplyBody::Read(std::uint64_t offset, char* out, std::size_t length) const {
  if (offset >= size_) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  if (fd_ < 0) {
    text_.copy(out, length, static_cast<std::size_t>(offset));
    return length;
  }
  const ssize_t n = pread(fd_, out, length, static_cast<off_t>(offset));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

Reply JsonReply(int status, const Json& value) { return Reply{status, "application/json", ReplyBody::FromText(value.dump())}; }

Reply ErrorReply(int status, const std::string& message) {
  Json error = Json::object();
  error.set("code", status);
  error.set("message", message);
  return JsonReply(status, error);
}

void SendReply(const Reply& reply, const Fault& fault, FaultSwitches& switches, httplib::Response& response) {
  const auto delivery = std::make_shared<Delivery>();
  delivery->body = reply.body;
  delivery->total = reply.body->size() + static_cast<std::uint64_t>(fault.extraBytes);
  delivery->cutAt = fault.resetAfterBytes >= 0 ? std::min(delivery->total, static_cast<std::uint64_t>(fault.resetAfterBytes))
                                               : delivery->total;
  delivery->bytesPerSecond = fault.bytesPerSecond;
  delivery->closes = reply.closesConnection;
  response.status = reply.status;
  if (reply.closesConnection) response.set_header("Connection", "close");
  AddPadding(response, fault.headerBytes, fault.headerLineBytes);
  const std::string& contentType = fault.contentType.empty() ? reply.contentType : fault.contentType;
  if (fault.extraBytes > 0) {
    response.set_chunked_content_provider(
        contentType, [delivery, &switches](std::size_t offset, httplib::DataSink& sink) {
          if (offset < delivery->total) return SendPiece(*delivery, switches, offset, sink);
          sink.done();
          return true;
        });
    return;
  }
  // Always with a provider: the headers go out with the full length before
  // the first body byte, and no compression changes what is counted.
  response.set_content_provider(static_cast<std::size_t>(delivery->total), contentType,
                                [delivery, &switches](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  return SendPiece(*delivery, switches, offset, sink);
                                });
}

}  // namespace lum::server
