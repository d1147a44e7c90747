#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace httplib {
struct Response;
}

namespace lum {
class Json;
}

namespace lum::server {

struct Fault;
class FaultSwitches;

// The bytes of an answer: text in memory, or a file opened when the answer
// was made (so a file replaced meanwhile is still sent whole). Any thread.
class ReplyBody {
 public:
  static std::shared_ptr<const ReplyBody> FromText(std::string text);
  // Null when the file cannot be opened.
  static std::shared_ptr<const ReplyBody> FromFile(const std::filesystem::path& file);
  ~ReplyBody();
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  std::uint64_t size() const { return size_; }
  // Copies up to `length` bytes from `offset` into `out`; answers the count,
  // 0 at the end or on a read error.
  std::size_t Read(std::uint64_t offset, char* out, std::size_t length) const;

 private:
  ReplyBody() = default;
  std::string text_;
  int fd_ = -1;  // the body is the file's bytes when open
  std::uint64_t size_ = 0;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::shared_ptr<const ReplyBody> body;
  // The connection ends after this answer: its request's body was left
  // unread, and what is left of it cannot be told from a next request.
  bool closesConnection = false;
};

// `value` as compact JSON.
Reply JsonReply(int status, const Json& value);
// {"code": status, "message": message}, the error body of every failure.
Reply ErrorReply(int status, const std::string& message);

// Sends `reply` through `response` as `fault` says: with the full
// Content-Length (or, with `extraBytes`, chunked with that much filler after
// the body), dropping the connection after `resetAfterBytes` body bytes,
// pacing the body to `bytesPerSecond` with sleeps that `switches` can end,
// with `headerBytes` of padding headers (lines of `headerLineBytes`) and
// `contentType` in place of the reply's own.
void SendReply(const Reply& reply, const Fault& fault, FaultSwitches& switches, httplib::Response& response);

}  // namespace lum::server
