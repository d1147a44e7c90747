#include "network/ping.h"

#include <unistd.h>

#include <algorithm>

#include "common/spawn.h"
#include "text_trim.h"
#include "utf8.h"

namespace lum::mac {
namespace {

// Debian keeps iputils in /usr/bin (and /bin through the merged /usr);
// other distributions in /usr/sbin or /sbin.
constexpr const char* kPingPaths[] = {"/usr/bin/ping", "/bin/ping", "/usr/sbin/ping", "/sbin/ping"};

// An argument that ping could read as an option, or that the NUL at the end
// of a C string would cut short, must not reach it.
bool IsPingableHost(std::string_view host) {
  return !host.empty() && !host.starts_with('-') && host.find('\0') == std::string_view::npos && isValidUtf8(host);
}

std::string TextOrEmpty(std::string text) { return isValidUtf8(text) ? std::move(text) : std::string(); }

bool ShowsReply(CapturedOutput output) {
  std::string text = TextOrEmpty(std::move(output.out)) + "\n" + TextOrEmpty(std::move(output.err));
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text.find("ttl=") != std::string::npos || text.find("bytes from") != std::string::npos;
}

}  // namespace

const std::string& SystemPingProgram() {
  static const std::string program = [] {
    for (const char* path : kPingPaths) {
      if (access(path, X_OK) == 0) return std::string(path);
    }
    return std::string(kPingPaths[0]);
  }();
  return program;
}

bool Ping(const std::string& program, std::string_view host, bool* reachable, std::string* error) {
  const std::string_view trimmed = trimBlank(host);
  *reachable = false;
  if (!IsPingableHost(trimmed)) return true;
  CapturedOutput output;
  if (!RunCapturingOutput(program, {"-c", "1", "-W", "1", std::string(trimmed)}, &output, error)) return false;
  *reachable = ShowsReply(std::move(output));
  return true;
}

}  // namespace lum::mac
