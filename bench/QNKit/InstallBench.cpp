// Installing an application from its downloaded archive: the application
// installer on a ZIP of a 100 MiB bundle (digest of the archive and
// extraction from one open file, then the recorded copy into the
// Applications folder with its ownership adapted), beside the command-line
// tools doing the same by hand: `bsdtar -x` into a folder, then `cp -a` of
// the bundle into the Applications folder. Both start from the same archive
// on the same volume; the tools' process starts are counted.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemAppInstaller.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "bench/BenchSupport.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Workspace.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInstallBenchFileSize = 2u << 20;
constexpr int kInstallBenchFiles = 50;  // 100 MiB of resources
constexpr char kInstallBenchIdentifier[] = "com.quenlark.installbench";

fs::path installBenchFolder() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("tarnwell-install-bench-" + std::to_string(::getpid()));
    fs::remove_all(path);
    // The archive and every copy go with the process's scratch folder at exit.
    fs::create_directories(path / "tmp");
    // The installer extracts into the process's temporary folder: this one,
    // on the same volume as the Applications folder.
    ::setenv("TMPDIR", (path / "tmp").c_str(), 1);
    return path;
  }();
  return folder;
}

// Big.app: an Info.plist, an executable and 100 MiB of resources that
// compress about as much as compiled code does (half random bytes).
fs::path installBenchZip() {
  static const fs::path zip = [] {
    const fs::path path = installBenchFolder() / "Big.zip";
    bench::BenchZipWriter writer(path);
    const platform::Data info = *platform::PropertyList::write(
        platform::Value::dictionary({{"CFBundleIdentifier", kInstallBenchIdentifier},
                                     {"CFBundleShortVersionString", "2"},
                                     {"CFBundleExecutable", "Big"}}),
        platform::PropertyListFormat::Xml, nullptr);
    writer.addFile("Big.app/Contents/Info.plist", std::string(info.begin(), info.end()));
    writer.addFile("Big.app/Contents/MacOS/Big", "#!/bin/sh\n", 0755);
    std::mt19937_64 random(42);
    std::string contents(kInstallBenchFileSize, '\0');
    for (int i = 0; i < kInstallBenchFiles; ++i) {
      for (std::size_t at = 0; at < contents.size(); at += 16) {
        const std::uint64_t value = random();
        for (std::size_t b = 0; b < 8; ++b) contents[at + b] = static_cast<char>(value >> (8 * b));
        for (std::size_t b = 8; b < 16; ++b) contents[at + b] = 'a' + static_cast<char>(b);
      }
      writer.addFile("Big.app/Contents/Resources/part" + std::to_string(i), contents);
    }
    return path;
  }();
  return zip;
}

// A fresh Applications folder and temporary folder.
fs::path freshApplications() {
  const fs::path applications = installBenchFolder() / "Applications";
  fs::remove_all(applications);
  fs::remove_all(installBenchFolder() / "tmp");
  fs::create_directories(applications);
  fs::create_directories(installBenchFolder() / "tmp");
  return applications;
}

void BM_InstallBundle100MiBAppInstaller(benchmark::State& state) {
  const platform::URL zip = platform::URL::fileURLWithPath(installBenchZip().string());
  auto item = QNCatalogItem::item();
  item->setIdentifier(std::string(kInstallBenchIdentifier));
  item->setMd5Digest(QNTransforms::md5Digest(zip));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path applications = freshApplications();
    platform::Workspace::setApplicationRoots({applications});
    auto installer = std::make_shared<QNCatalogItemAppInstaller>();
    installer->setItem(item);
    installer->setSourceItemURL(zip);
    item->setInstalled(false);
    state.ResumeTiming();
    platform::Array script;
    std::int32_t flags = 0;
    if (installer->installWithPostInstallScript(&script, &flags) || !item->installed() ||
        !fs::exists(applications / "Big.app/Contents/Resources/part0")) {
      state.SkipWithError("install failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * kInstallBenchFiles *
                          static_cast<std::int64_t>(kInstallBenchFileSize));
}
BENCHMARK(BM_InstallBundle100MiBAppInstaller)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallBundle100MiBBsdtarAndCp(benchmark::State& state) {
  const std::string zip = installBenchZip().string();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path applications = freshApplications();
    const fs::path extracted = installBenchFolder() / "tmp" / "extracted";
    fs::create_directories(extracted);
    state.ResumeTiming();
    if (!bench::runCommandLineTool({"bsdtar", "-xf", zip, "-C", extracted.string()}) ||
        !bench::runCommandLineTool(
            {"cp", "-a", (extracted / "Big.app").string(), (applications / "Big.app").string()})) {
      state.SkipWithError("bsdtar or cp failed (scripts/setup.sh installs libarchive-tools)");
    }
  }
  state.SetBytesProcessed(state.iterations() * kInstallBenchFiles *
                          static_cast<std::int64_t>(kInstallBenchFileSize));
}
BENCHMARK(BM_InstallBundle100MiBBsdtarAndCp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
