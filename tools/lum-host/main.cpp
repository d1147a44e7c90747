// lum-host: the host core from the command line, created through the C
// interface exactly as the application creates it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_dispatcher.h"
#include "folder_signals.h"
#include "json.h"
#include "lum_host.h"
#include "method_table.h"
#include "photo_task.h"
#include "task_changes.h"
#include "text_trim.h"

namespace {

constexpr int kExitOk = 0;
// Covers more than an answer with an error in it: also an empty answer, a host that could not be
// created and directories that could not be told.
constexpr int kExitErrorAnswer = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: lum-host [--base-dir DIR] [--root DIR]... call METHOD [PARAMS_JSON | -]\n"
    "       lum-host [--base-dir DIR] [--root DIR]... batch\n"
    "       lum-host [--base-dir DIR] methods\n"
    "       lum-host [--base-dir DIR] dirs\n"
    "       lum-host signals FOLDER\n";

// "-" in place of the parameters: they are read from standard input, since
// one argument holds at most 128 KiB.
constexpr std::string_view kParamsFromStdin = "-";
constexpr double kDefaultWaitSeconds = 60;

struct Arguments {
  std::optional<std::string> baseDir;
  std::vector<std::string> roots;
  std::string command;
  std::vector<std::string> operands;
};

// Options count only before the command: the first word that is neither --base-dir nor --root is
// the command, and all that follows is its operands, unexamined. So `--root A call m {}` gives
// roots {A}, command "call" and operands {"m", "{}"}. A wrong number of operands or an unknown
// command answers nullopt, so the run functions can index their operands without checking again.
std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue = arg == "--base-dir" || arg == "--root";
    if (!takesValue) break;
    // An option in last place has no value. Without this check argv[++i] would be the null pointer
    // that ends argv, and a string cannot be built from that.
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
  } else if (args.command == "signals") {
    if (operands != 1) return std::nullopt;
  } else if (args.command != "methods" && args.command != "dirs" && args.command != "batch") {
    return std::nullopt;
  } else if (operands != 0) {
    return std::nullopt;
  }
  return args;
}

// Logs go to standard error so that standard output holds nothing but answers, which another
// program may be parsing.
void logToStderr(int level, const char* message, void*) {
  if (message) std::fprintf(stderr, "[lum %d] %s\n", level, message);
}

// Owns a string answered by the C interface.
class CText {
 public:
  // Takes ownership of `text`, which may be null. Copying is deleted because two owners would free
  // the same string twice.
  explicit CText(char* text) : text_(text) {}
  ~CText() { lum_host_free(text_); }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

// Owns the host for as long as main runs a command, and registers the platform handlers before any
// call can be made. Creation can leave the pointer null, so get() is to be checked before use.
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

// Looks only at the top level of the answer: an "error" member nested deeper does not count.
bool isErrorAnswer(const char* answer) {
  return lum::Json::parse(answer, nullptr).has("error");
}

// The given roots and, as the application does, the cache directory (cached
// photos are served from a session root).
void addSessionRoots(const Arguments& args, lum_host* host) {
  for (const std::string& root : args.roots) lum_session_roots_add(host, root.c_str());
  const CText cacheDir(lum_host_cache_dir(host));
  if (cacheDir.get()) lum_session_roots_add(host, cacheDir.get());
}

// The compact answer of one call; `params` null means none.
std::string callAnswer(lum_host* host, const std::string& method, const char* params) {
  // The text is copied into a std::string before `answer` frees it on return. A null answer
  // becomes an empty string, which runCall takes as a failure.
  const CText answer(lum_host_call(host, method.c_str(), params));
  return answer.get() ? answer.get() : "";
}

// Standard output is normally block-buffered when it is a pipe, so without the flush a program
// waiting for this line could wait forever while the host waits for its next one.
void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int runCall(const Arguments& args, lum_host* host) {
  addSessionRoots(args, host);
  std::optional<std::string> params;
  if (args.operands.size() > 1) params = args.operands[1];
  // An optional without a value never equals "-", so a call without parameters does not touch
  // standard input and passes null to the host.
  if (params == kParamsFromStdin) {
    params.emplace(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const std::string answer = callAnswer(host, args.operands[0], params ? params->c_str() : nullptr);
  if (answer.empty()) return kExitErrorAnswer;
  printLine(answer);
  return isErrorAnswer(answer.c_str()) ? kExitErrorAnswer : kExitOk;
}

// One unfinished task is enough, whatever the state of the others; an empty list has none, so
// waiting on it ends at once.
bool hasUnfinishedTask(const std::string& taskList) {
  const lum::Json tasks = lum::Json::parse(taskList, nullptr);
  for (const lum::Json& task : tasks.items()) {
    if (lum::isUnfinishedPhotoTaskStatus(task["taskStatus"].stringValue())) return true;
  }
  return false;
}

// "wait [SECONDS]": the task list once no task is waiting or running, or
// when the time is up. The list is asked for again only after a task event.
std::string waitForTasks(lum_host* host, TaskChanges& changes, std::string_view secondsText) {
  double seconds = kDefaultWaitSeconds;
  if (!secondsText.empty()) {
    const std::string text(secondsText);
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "5s" leaves `end` before the end of
    // the text and is refused. The comparison is written as a negation so that NaN, which is not
    // >= 0, is refused along with negative numbers.
    if (end != text.c_str() + text.size() || !(seconds >= 0)) {
      return lum::errorJson("INVALID_PARAMS", "等待秒数不合法：" + text);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  // The count is read before the list, so a change while the list is being fetched is not lost. If
  // `seen` is 4 and an event makes it 5 during the call, waitPast(4) returns at once and the list
  // is fetched again. Read afterwards, the count would already include that event and the wait
  // could sleep until the deadline.
  for (std::uint64_t seen = changes.count();;) {
    std::string tasks = callAnswer(host, "list_photo_import_tasks", nullptr);
    // The deadline is tested after the list is fetched, so even "wait 0" answers with a current
    // list.
    if (!hasUnfinishedTask(tasks) || std::chrono::steady_clock::now() >= deadline) return tasks;
    seen = changes.waitPast(seen, deadline);
  }
}

// One line in, one line out, flushed before the next line is read, so that
// another program can drive the host through pipes. Background tasks live
// as long as the process.
int runBatch(const Arguments& args, lum_host* host) {
  addSessionRoots(args, host);
  // One counter serves the whole batch. It is destroyed when this function returns, while the
  // host, owned by main, still exists to have its sink removed.
  TaskChanges changes(host);
  for (std::string line; std::getline(std::cin, line);) {
    const std::string_view text = lum::trimBlank(line);
    if (text.empty()) continue;
    const std::size_t split = text.find_first_of(" \t");
    const std::string method(text.substr(0, split));
    // A line with only a method name has no separator, and substr(npos) would throw, hence the
    // separate case.
    const std::string_view rest =
        split == std::string_view::npos ? std::string_view() : lum::trimBlank(text.substr(split));
    // "wait" is a word of the batch loop itself and is not passed on to the host as a method.
    if (method == "wait") {
      printLine(waitForTasks(host, changes, rest));
      continue;
    }
    // `rest` is a view into the line and has no terminating null of its own, so the C interface
    // gets a copy.
    const std::string params(rest);
    printLine(callAnswer(host, method, rest.empty() ? nullptr : params.c_str()));
  }
  return kExitOk;
}

// Prints a line for each method: its name, its lane, then the names of its required parameters in
// table order. Optional parameters are not shown.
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
  // These two commands need no host and run before one is created.
  if (args->command == "methods") return runMethods();
  if (args->command == "signals") return runFolderSignals(args->operands.at(0));
  const HostHandle host(args->baseDir);
  if (!host.get()) return kExitErrorAnswer;
  if (args->command == "dirs") return runDirs(host.get());
  if (args->command == "batch") return runBatch(*args, host.get());
  return runCall(*args, host.get());
}
