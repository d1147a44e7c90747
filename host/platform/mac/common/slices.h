#pragma once

#include <cstddef>
#include <functional>

namespace lum::mac {

// Runs `work(begin, end)` over [0, count) cut into `threads` equal slices,
// the first on the calling thread and the others on threads of their own;
// back when every slice is done.
void runInSlices(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace lum::mac
