#include "sync_log.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "json.h"
#include "utf8.h"

namespace lum::server {
namespace {

// Request bytes are outside input: a text that is not UTF-8 would make the
// line invalid JSON, so its bad bytes become U+FFFD.
Json Text(const std::string& text) {
  if (isValidUtf8(text)) return Json(text);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string repaired(valid);
  g_free(valid);
  return Json(std::move(repaired));
}

Json OptionalText(const std::optional<std::string>& text) { return text ? Text(*text) : Json(); }

// The parser turns escapes such as a lone "\ud800" into bytes that are not
// UTF-8 either; such a body is kept as its text.
Json Body(const std::string& body) {
  std::string error;
  Json parsed = Json::parse(body, &error);
  return error.empty() && isValidUtf8(parsed.dump()) ? parsed : Text(body);
}

std::string LineOf(const SyncRequest& request) {
  Json entry = Json::object();
  entry.set("path", Text(request.path));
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
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(fd_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "lum-photo-server: 写入同步日志失败：%s\n", std::strerror(errno));
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace lum::server
