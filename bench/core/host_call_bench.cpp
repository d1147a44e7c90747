// One lum_host_call round trip for a trivial method, with the heap
// allocations it makes.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "lum_host.h"
#include "ratio_reporter.h"

namespace {

std::atomic<long> allocations{0};

void HostCallConvertFileSrc(benchmark::State& state) {
  lum_host* host = lum_host_create(nullptr, nullptr, nullptr);
  lum_mac_register_platform_handlers(host);
  const char* params = R"({"path":"/Users/studio/Pictures/IMG_0001.jpg"})";
  const long before = allocations.load();
  for (auto _ : state) {
    char* answer = lum_host_call(host, "convert_file_src", params);
    benchmark::DoNotOptimize(answer);
    lum_host_free(answer);
  }
  state.counters["allocs/call"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  lum_host_destroy(host);
}

BENCHMARK(HostCallConvertFileSrc)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// Counts C++ heap allocations (the C copy of the answer is one malloc more).
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) { return lum::bench::runWithRatios(argc, argv, {}); }
