/*
 * Records sync requests as lines of JSON in a file opened for appending. Append formats the entry
 * outside the lock, then writes it under the lock until every byte is out or a write fails.
 */
#include "sync_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "json.h"

namespace lum::server {
namespace {

Json OptionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Request bytes are outside input; the JSON writer turns bytes that are not
// UTF-8 into U+FFFD, so every line stays valid JSON.
Json Body(const std::optional<std::string>& body) {
  if (!body) return Json();
  std::string error;
  Json parsed = Json::parse(*body, &error);
  // Text that parses is logged as JSON and the rest as a string: {"a":1} becomes an object, while
  // {"a": stays text.
  return error.empty() ? parsed : Json(*body);
}

std::string LineOf(const SyncRequest& request) {
  Json entry = Json::object();
  entry.set("path", Json(request.path));
  entry.set("tenant", OptionalText(request.tenant));
  entry.set("contentType", OptionalText(request.contentType));
  entry.set("authorization", AuthorizationName(request.authorization));
  entry.set("status", request.status);
  entry.set("body", Body(request.body));
  return entry.dump() + "\n";
}

}  // namespace

SyncLog::~SyncLog() {
  if (fd_ >= 0) close(fd_);
}

bool SyncLog::Open(const std::filesystem::path& file, std::string* error) {
  fd_ = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return fail(error, "无法打开同步日志 '" + file.string() + "'：" + std::strerror(errno));
  return true;
}

void SyncLog::Append(const SyncRequest& request) {
  if (fd_ < 0) return;
  const std::string line = LineOf(request);
  // Keeps two threads' entries from mixing when a line needs more than one write.
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(fd_, line.data() + written, line.size() - written);
    // Interrupted before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "lum-photo-server: 写入同步日志失败：%s\n", std::strerror(errno));
      return;
    }
    // After a short write the loop goes on from the first unwritten byte.
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace lum::server
