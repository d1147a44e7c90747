#pragma once

#include <string>
#include <vector>

namespace lum::mac {

// Starts `program`, looked up on PATH, with `args` (no shell) and does not
// wait: its standard input and output are /dev/null, its standard error is
// ours, and its exit is collected in the background so that it leaves no
// zombie. Fails only when the program cannot be started, with the system's
// text in `error` (when not null). Any thread.
bool StartDetached(const char* program, const std::vector<std::string>& args, std::string* error);

struct CapturedOutput {
  std::string out;
  std::string err;
};

// Runs `program`, an absolute path (PATH is not searched), with `args` (no
// shell) and standard input /dev/null; reads its standard output and standard
// error separately to their end and waits for it to exit. The exit status is
// not reported. Fails only when the program cannot be started, with the
// system's text in `error` (when not null). Any thread.
bool RunCapturingOutput(const std::string& program, const std::vector<std::string>& args, CapturedOutput* output,
                        std::string* error);

}  // namespace lum::mac
