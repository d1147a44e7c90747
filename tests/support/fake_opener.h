#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

namespace lum::test {

// Makes PATH hold only a fake xdg-open for the scope, so nothing is opened on
// the machine; the fake records the arguments of each run.
class FakeOpener {
 public:
  FakeOpener();
  // The arguments of the next run, waiting for it to finish writing them
  // (empty after 10 s).
  std::vector<std::string> awaitArguments();

 private:
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv log_;
};

// True once this process has no child left unreaped (false after 10 s).
bool awaitNoZombieChildren();

}  // namespace lum::test
