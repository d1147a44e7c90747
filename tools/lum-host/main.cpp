// lum-host: the host core from the command line, created through the C
// interface exactly as the application creates it.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "lum_host.h"
#include "method_table.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrorAnswer = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: lum-host [--base-dir DIR] [--root DIR]... call METHOD [PARAMS_JSON]\n"
    "       lum-host [--base-dir DIR] methods\n"
    "       lum-host [--base-dir DIR] dirs\n";

struct Arguments {
  std::optional<std::string> baseDir;
  std::vector<std::string> roots;
  std::string command;
  std::vector<std::string> operands;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue = arg == "--base-dir" || arg == "--root";
    if (!takesValue) break;
    if (i + 1 >= argc) return std::nullopt;
    if (arg == "--base-dir") args.baseDir = argv[++i];
    else args.roots.emplace_back(argv[++i]);
  }
  if (i >= argc) return std::nullopt;
  args.command = argv[i++];
  args.operands.assign(argv + i, argv + argc);
  const std::size_t operands = args.operands.size();
  if (args.command == "call") {
    if (operands < 1 || operands > 2) return std::nullopt;
  } else if (args.command != "methods" && args.command != "dirs") {
    return std::nullopt;
  } else if (operands != 0) {
    return std::nullopt;
  }
  return args;
}

void logToStderr(int level, const char* message, void*) {
  if (message) std::fprintf(stderr, "[lum %d] %s\n", level, message);
}

// Owns a string answered by the C interface.
class CText {
 public:
  explicit CText(char* text) : text_(text) {}
  ~CText() { lum_host_free(text_); }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

class HostHandle {
 public:
  explicit HostHandle(const std::optional<std::string>& baseDir)
      : host_(lum_host_create(baseDir ? baseDir->c_str() : nullptr, logToStderr, nullptr)) {
    lum_mac_register_platform_handlers(host_);
  }
  ~HostHandle() { lum_host_destroy(host_); }
  HostHandle(const HostHandle&) = delete;
  HostHandle& operator=(const HostHandle&) = delete;
  lum_host* get() const { return host_; }

 private:
  lum_host* host_;
};

bool isErrorAnswer(const char* answer) {
  return lum::Json::parse(answer, nullptr).has("error");
}

int runCall(const Arguments& args, lum_host* host) {
  for (const std::string& root : args.roots) lum_session_roots_add(host, root.c_str());
  // As the application does: cached photos are served from a session root.
  const CText cacheDir(lum_host_cache_dir(host));
  if (cacheDir.get()) lum_session_roots_add(host, cacheDir.get());

  const char* params = args.operands.size() > 1 ? args.operands[1].c_str() : nullptr;
  const CText answer(lum_host_call(host, args.operands[0].c_str(), params));
  if (!answer.get()) return kExitErrorAnswer;
  std::printf("%s\n", answer.get());
  return isErrorAnswer(answer.get()) ? kExitErrorAnswer : kExitOk;
}

int runMethods() {
  for (const lum::MethodInfo& method : lum::methodTable()) {
    std::string line(method.name);
    line.append(" ").append(lum::laneName(method.lane));
    for (const lum::MethodParam& param : lum::methodParamTable()) {
      if (param.method == method.name && param.required) line.append(" ").append(param.name);
    }
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

int runDirs(lum_host* host) {
  const CText cacheDir(lum_host_cache_dir(host));
  const CText logsDir(lum_host_logs_dir(host));
  if (!cacheDir.get() || !logsDir.get()) return kExitErrorAnswer;
  std::printf("cache: %s\nlogs: %s\n", cacheDir.get(), logsDir.get());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parseArguments(argc, argv);
  if (!args) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (args->command == "methods") return runMethods();
  const HostHandle host(args->baseDir);
  if (!host.get()) return kExitErrorAnswer;
  if (args->command == "dirs") return runDirs(host.get());
  return runCall(*args, host.get());
}
