// The main() of the benchmark program: the benchmark thread is the platform's
// main thread, so the main queue is served by the loop the benchmarks run.
#include <benchmark/benchmark.h>

#include "platform/runtime/Platform.h"

int main(int argc, char** argv) {
  platform::initialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
