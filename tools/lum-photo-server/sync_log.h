#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "authorization.h"

namespace lum::server {

// One request to the order service's sync endpoint, as the log records it:
// what its headers mean, never the credentials themselves.
struct SyncRequest {
  std::string path;
  std::optional<std::string> tenant;       // X-Tenant-Id
  std::optional<std::string> contentType;  // Content-Type
  Authorization authorization = Authorization::Absent;
  int status = 0;  // as answered
  std::optional<std::string> body;  // nullopt: refused unread
};

// Appends sync requests to a file, one JSON line each ({"path", "tenant",
// "contentType", "authorization", "status", "body"}); "body" is the parsed
// JSON, the text as a string when it does not parse, or null for a body
// refused unread. Any thread: each
// line is written whole with one write, so readers never see half of one.
class SyncLog {
 public:
  SyncLog() = default;
  ~SyncLog();
  SyncLog(const SyncLog&) = delete;
  SyncLog& operator=(const SyncLog&) = delete;

  // Opens `file` for appending (created, readable by the owner only, when
  // missing); false with `error` set when it cannot. Call before any Append.
  bool Open(const std::filesystem::path& file, std::string* error);

  // Does nothing when no file is open; a failed write goes to stderr.
  void Append(const SyncRequest& request);

 private:
  std::mutex mutex_;
  int fd_ = -1;  // guarded by mutex_ for writing
};

}  // namespace lum::server
