// The benchmarks run with the allocator tuned as the provider tunes it at start-up.
#include <benchmark/benchmark.h>

#include "base/allocator.h"

int main(int argc, char** argv) {
  skelvane::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
