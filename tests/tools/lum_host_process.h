#pragma once

#include <string>
#include <vector>

namespace lum::test {

struct LumHostOutcome {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the lum-host binary with `args` in the current environment.
LumHostOutcome runLumHost(const std::vector<std::string>& args);

}  // namespace lum::test
