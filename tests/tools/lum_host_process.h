#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace lum::test {

using LumHostOutcome = ProgramOutcome;

// Runs the lum-host binary with `args` in the current environment.
inline LumHostOutcome runLumHost(const std::vector<std::string>& args) {
  std::vector<std::string> argv{LUM_HOST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

}  // namespace lum::test
