// The catalog's downloads and extraction, on local files and a local HTTP
// server (cpp-httplib on 127.0.0.1):
//  - a 256 MiB download by a catalog job on the job queue, fresh, beside the
//    same job resuming from the half-way point (side-car and Range); the
//    server counts the bytes it sends, so the resume shows it moved only the
//    missing half;
//  - extracting a ZIP of 10,000 small files with the catalog's in-process
//    extraction, beside the bsdtar command line tool on the same file.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "bench/BenchSupport.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/OperationQueue.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCatalogBenchDownloadSize = 256u << 20;
constexpr std::size_t kCatalogBenchChunk = 1u << 20;
constexpr int kCatalogBenchZipFiles = 10000;
constexpr char kCatalogBenchIdentity[] = "0123456789abcdef0123456789abcdef";

fs::path catalogBenchFolder() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("tarnwell-catalog-bench-" + std::to_string(::getpid()));
    fs::remove_all(path);
    // The downloads and extractions go with the process's scratch folder at exit.
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// A server of one large file that answers ranges and counts what it sends.
class CatalogBenchServer {
 public:
  static CatalogBenchServer& shared() {
    static platform::NoDestructor<CatalogBenchServer> server;
    return *server;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/large"; }
  std::uint64_t takeBytesSent() { return sent_.exchange(0); }

 private:
  friend class platform::NoDestructor<CatalogBenchServer>;
  CatalogBenchServer() : chunk_(kCatalogBenchChunk, 'x') {
    server_.set_tcp_nodelay(true);
    server_.Get("/large", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          kCatalogBenchDownloadSize, "application/octet-stream",
          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t n =
                std::min({length, kCatalogBenchChunk, kCatalogBenchDownloadSize - offset});
            sent_ += n;
            return sink.write(chunk_.data(), n);
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    std::thread([this] { server_.listen_after_bind(); }).detach();
  }

  httplib::Server server_;
  std::string chunk_;
  std::atomic<std::uint64_t> sent_{0};
  int port_ = 0;
};

// One download job on a job queue, waited for; false when it failed.
bool runCatalogDownload(const fs::path& file) {
  auto job = QNCatalogJob::job();
  job->setDownloadURL(platform::URL::fromString(CatalogBenchServer::shared().url()));
  job->setDownloadToFile(true);
  job->setDownloadedFileURL(platform::URL::fileURLWithPath(file.string()));
  job->setDownloadResumeUniqueIdentifier(std::string(kCatalogBenchIdentity));
  std::atomic<bool> downloaded{false};
  job->addBlock([&](QNCatalogJob&, std::uint32_t) { downloaded = true; },
                kQNCatalogJobEventDownloaded);
  platform::OperationQueue queue;
  queue.addOperation(job);
  queue.waitUntilAllOperationsAreFinished();
  return downloaded && fs::file_size(file) == kCatalogBenchDownloadSize;
}

void BM_CatalogJobFreshDownload256MiB(benchmark::State& state) {
  const fs::path file = catalogBenchFolder() / "fresh.bin";
  std::uint64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    fs::remove(file.string() + ".FileInfo.plist");
    CatalogBenchServer::shared().takeBytesSent();
    state.ResumeTiming();
    if (!runCatalogDownload(file)) state.SkipWithError("download failed");
    moved += CatalogBenchServer::shared().takeBytesSent();
  }
  state.counters["MiB_moved_per_run"] =
      static_cast<double>(moved) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_CatalogJobFreshDownload256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogJobResumeHalf256MiB(benchmark::State& state) {
  const fs::path file = catalogBenchFolder() / "resumed.bin";
  std::uint64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The first half is there, with the side-car of a download that broke off.
    {
      const std::string half(kCatalogBenchChunk, 'x');
      FILE* out = std::fopen(file.c_str(), "wb");
      for (std::size_t written = 0; written < kCatalogBenchDownloadSize / 2;
           written += half.size()) {
        std::fwrite(half.data(), 1, half.size(), out);
      }
      std::fclose(out);
    }
    QNCatalogJob::saveResumeInfoForFile(platform::URL::fileURLWithPath(file.string()),
                                        kCatalogBenchIdentity, kCatalogBenchDownloadSize);
    CatalogBenchServer::shared().takeBytesSent();
    state.ResumeTiming();
    if (!runCatalogDownload(file)) state.SkipWithError("resume failed");
    moved += CatalogBenchServer::shared().takeBytesSent();
  }
  state.counters["MiB_moved_per_run"] =
      static_cast<double>(moved) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_CatalogJobResumeHalf256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A ZIP of many small files, made once.
fs::path catalogBenchZip() {
  static const fs::path zip = [] {
    const fs::path path = catalogBenchFolder() / "many.zip";
    bench::BenchZipWriter writer(path);
    for (int i = 0; i < kCatalogBenchZipFiles; ++i) {
      writer.addFile(
          "Bundle.app/Contents/Resources/" + std::to_string(i % 100) + "/file" + std::to_string(i),
          "contents of file " + std::to_string(i) + "\n");
    }
    return path;
  }();
  return zip;
}

fs::path freshCatalogBenchDestination() {
  const fs::path destination = catalogBenchFolder() / "out";
  fs::remove_all(destination);
  fs::create_directories(destination);
  return destination;
}

void BM_ExtractZip10000FilesInProcess(benchmark::State& state) {
  const platform::URL zip = platform::URL::fileURLWithPath(catalogBenchZip().string());
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path destination = freshCatalogBenchDestination();
    state.ResumeTiming();
    if (QNCatalogScript::extractZIP(zip, platform::URL::fileURLWithPath(destination.string()))) {
      state.SkipWithError("extraction failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCatalogBenchZipFiles);
}
BENCHMARK(BM_ExtractZip10000FilesInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractZip10000FilesBsdtar(benchmark::State& state) {
  const std::string zip = catalogBenchZip().string();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string destination = freshCatalogBenchDestination().string();
    state.ResumeTiming();
    if (!bench::runCommandLineTool({"bsdtar", "-xf", zip, "-C", destination})) {
      state.SkipWithError("bsdtar failed (scripts/setup.sh installs libarchive-tools)");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCatalogBenchZipFiles);
}
BENCHMARK(BM_ExtractZip10000FilesBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
