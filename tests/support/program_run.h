#pragma once

#include <string>
#include <vector>

namespace lum::test {

struct ProgramOutcome {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `binary` with `args` in the current environment and waits for it to
// end; its standard input is the test's. A program that cannot be started
// has status -1 and the reason in `err`.
ProgramOutcome runProgram(const std::string& binary, const std::vector<std::string>& args);

}  // namespace lum::test
