// What several benchmarks share: running a command-line tool as the peer a
// figure is compared with (or that measures the peer and reports), writing the ZIP archives they
// unpack, and a temporary folder for the per-user state they write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct archive;

namespace bench {

// Runs the tool (`arguments[0]`, looked up on PATH) and waits for it; true
// when it exits with 0.
bool runCommandLineTool(std::vector<std::string> arguments);
// The same, with what the tool wrote to its standard output in `output`.
bool runCommandLineTool(std::vector<std::string> arguments, std::string* output);

// A ZIP archive written at `path` entry by entry, finished when it goes.
class BenchZipWriter {
 public:
  explicit BenchZipWriter(const std::filesystem::path& path);
  ~BenchZipWriter();
  BenchZipWriter(const BenchZipWriter&) = delete;
  BenchZipWriter& operator=(const BenchZipWriter&) = delete;

  void addFile(const std::string& name, const std::string& contents, unsigned mode = 0644);

 private:
  archive* writer_;
};

// The virtual clock for one benchmark that drives animations and timers by
// hand; the clock it found comes back when it goes, so a later benchmark
// that waits on real time (a network transfer) gets the real clock.
class BenchVirtualClock {
 public:
  BenchVirtualClock();
  ~BenchVirtualClock();
  BenchVirtualClock(const BenchVirtualClock&) = delete;
  BenchVirtualClock& operator=(const BenchVirtualClock&) = delete;

 private:
  bool wasVirtual_;
};

// A temporary state root (preferences, caches) for one benchmark, removed
// when it goes.
class BenchStateRoot {
 public:
  explicit BenchStateRoot(const std::string& name);
  ~BenchStateRoot();
  BenchStateRoot(const BenchStateRoot&) = delete;
  BenchStateRoot& operator=(const BenchStateRoot&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace bench
