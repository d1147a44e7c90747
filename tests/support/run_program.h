#pragma once

#include <string>
#include <vector>

namespace lum::test {

struct ProgramOutcome {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path, or a name looked up on PATH) in the current
// environment with no standard input and waits for it to exit. A program
// that cannot start has status -1 and the reason in `err`.
ProgramOutcome runProgram(const std::vector<std::string>& argv);

}  // namespace lum::test
