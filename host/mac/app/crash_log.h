#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lum::mac {

// Leaves a trace in the logs directory when the process dies: one line in
// "crash-signal.log" per fatal signal, and a record in "crash-YYYYMMDD.log"
// per uncaught C++ exception. Process-wide; install once, from the main
// thread, before other threads start.
class CrashLog {
 public:
  // Installs the terminate handler and the handlers for SIGSEGV, SIGABRT,
  // SIGILL, SIGFPE, SIGBUS and SIGTRAP; nothing for an empty directory.
  static void install(const std::filesystem::path& directory);

  // Appends "lum: signal N (see macOS crash report)\n" to `path`, with
  // async-signal-safe calls only; nothing when `path` is empty or unopenable.
  static void writeSignalNote(const char* path, int signal);

  // Records an uncaught exception in today's file of the installed directory
  // and logs it.
  static void handleUncaught(std::string_view name, std::optional<std::string_view> reason,
                             const std::vector<std::string>& stack);

  // Appends `record` to `file`: a new file gets the record, an existing one
  // an empty line first. An existing file that cannot be appended to is
  // left untouched; nothing is reported.
  static void append(const std::filesystem::path& file, std::string_view record);

  static std::string timestamp(std::time_t time);  // "yyyy-MM-dd HH:mm:ss", local
  static std::string dayStamp(std::time_t time);   // "yyyyMMdd", local
};

// "[TIMESTAMP] 未捕获异常\nname: ...\nreason: ...\nstack:\n..." with "(无)"
// for a missing or empty reason.
std::string crashRecord(std::string_view timestamp, std::string_view name,
                        std::optional<std::string_view> reason,
                        const std::vector<std::string>& stack);

// "crash-" + day stamp + ".log".
std::string crashFileName(std::string_view dayStamp);

// Writes the decimal digits of `number` (as an unsigned 32-bit value) at the
// end of `buffer`; answers the index of the first digit.
std::size_t formatSignalNumber(int number, char (&buffer)[10]);

}  // namespace lum::mac
