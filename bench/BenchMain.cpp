// The main() of the benchmark program: the benchmark thread is the platform's
// main thread, so the main queue is served by the loop the benchmarks run.
// Every benchmark's files go in a scratch folder of the process under the
// build tree (its TMPDIR, which child processes inherit), removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/runtime/Platform.h"

namespace {

const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder =
      std::filesystem::path(TARNWELL_BENCH_SCRATCH) / std::to_string(::getpid());
  return folder;
}

void useScratchFolder() {
  std::error_code ignored;
  std::filesystem::create_directories(scratchFolder(), ignored);
  ::setenv("TMPDIR", scratchFolder().c_str(), 1);
  // Registered first, so it runs after every benchmark's own clean-up.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
  });
}

}  // namespace

int main(int argc, char** argv) {
  useScratchFolder();
  platform::initialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
