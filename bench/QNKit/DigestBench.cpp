// File digests against the openssl command on the same 64 MiB file. Both read
// the file from the page cache (the first iteration warms it); the command's
// process start is part of its figure, a few milliseconds next to ~100.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNURLTransforms.h"
#include "platform/core/URL.h"
#include "platform/security/Digest.h"

// POSIX leaves this for the program to declare; posix_spawnp below takes it so that the child runs
// with this process's environment.
extern char** environ;

namespace {

// 64 × 1,048,576 = 67,108,864 bytes. Keep it a multiple of the 1 MiB block in BenchFile, which
// writes whole blocks only: 64 passes hit this size exactly, and both throughput figures count on
// it.
constexpr std::size_t kFileSize = 64u << 20;

// Made once per run, removed at exit.
class BenchFile {
 public:
  BenchFile()
      : path_(std::filesystem::temp_directory_path() /
              ("tarnwell-digest-" + std::to_string(::getpid()))) {
    std::vector<char> block(1 << 20);
    // A fixed seed gives the same bytes in every run, so figures from different runs cover the
    // same input.
    std::uint32_t state = 0x12345678;
    std::ofstream out(path_, std::ios::binary);
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      for (auto& byte : block) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // cycles.
        byte = static_cast<char>(state >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~BenchFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const BenchFile& benchFile() {
  // Built on the first call, which each benchmark makes before its timed loop, so writing the file
  // is not measured.
  static const BenchFile file;
  return file;
}

void BM_QNTransformsFileDigest(benchmark::State& state, std::string_view type) {
  const platform::URL url = platform::URL::fileURLWithPath(benchFile().path().string());
  for (auto _ : state) {
    auto digest = QNTransforms::computeDigestOfType(url, type, nullptr);
    if (!digest) state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK_CAPTURE(BM_QNTransformsFileDigest, md5, platform::kDigestMD5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_QNTransformsFileDigest, sha1, platform::kDigestSHA1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenSSLCommandDigest(benchmark::State& state, const char* digestOption) {
  const std::string path = benchFile().path().string();
  std::string option = digestOption;
  std::string program = "openssl", command = "dgst";
  // The entries point into the local strings above, which must stay alive and unchanged while the
  // loop spawns children.
  char* argv[] = {program.data(), command.data(), option.data(), const_cast<char*>(path.c_str()),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keeps the printed digest out of the benchmark's own output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    // The order matters: the child is waited for only if it started, and its exit code is read
    // only after a normal exit.
    if (posix_spawnp(&child, "openssl", &actions, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("openssl dgst failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
// Wall time is needed here, as the hashing runs in the child and not on this process's CPU clock.
BENCHMARK_CAPTURE(BM_OpenSSLCommandDigest, md5, "-md5")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenSSLCommandDigest, sha1, "-sha1")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
