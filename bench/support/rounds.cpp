/*
 * Interleaves the contenders' runs, appending each result to its contender's samples.
 */
#include "rounds.h"

namespace lum::bench {

void runRounds(int rounds, std::vector<Contender>& contenders, const std::function<void()>& prepare) {
  const int count = static_cast<int>(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < count; ++turn) {
      if (prepare) prepare();
      // Three contenders run as 0 1 2, then 1 2 0, then 2 0 1.
      Contender& contender = contenders[static_cast<std::size_t>((round + turn) % count)];
      contender.samples.push_back(contender.run());
    }
  }
}

}  // namespace lum::bench
