/*
 * Splits an index range across threads; the helpers join in their destructors, so the call returns
 * after the last slice.
 */
#include "common/slices.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace lum::mac {

void runInSlices(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& work) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  // Ten items on 4 threads give 0-2, 2-5, 5-7 and 7-10: neighbours share a bound, so none is
  // skipped or repeated.
  const auto slice = [&](std::size_t n) { work(n * count / threads, (n + 1) * count / threads); };
  std::vector<std::jthread> helpers;
  for (std::size_t n = 1; n < threads; ++n) helpers.emplace_back(slice, n);
  slice(0);
}

}  // namespace lum::mac
