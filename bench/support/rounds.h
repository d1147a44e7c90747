#pragma once

#include <functional>
#include <vector>

#include "command_timer.h"

namespace lum::bench {

// One side of a comparison: how to time one run, and its runs so far.
struct Contender {
  std::function<Sample()> run;
  std::vector<Sample> samples;
};

// Each round runs every contender once, starting with another one each
// round so that none always follows the same one. `prepare` (untimed; may
// be empty) runs before every run.
void runRounds(int rounds, std::vector<Contender>& contenders, const std::function<void()>& prepare = {});

}  // namespace lum::bench
