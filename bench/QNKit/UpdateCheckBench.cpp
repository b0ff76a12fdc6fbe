// An update check against a local catalog server (cpp-httplib on 127.0.0.1)
// whose signed list holds 1,000 items: the list fetched, its signature
// checked, parsed into items and the available items worked out again, as
// the update controller's check does it; one item's version changes from one
// check to the next, so every check has a difference to find. Beside it, in
// the same run, libcurl fetching the same list bytes on one handle: the
// transfer alone, so the difference is the check's own time.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogListSigner.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "bench/BenchSupport.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/security/SigningIdentity.h"

namespace {

constexpr int kUpdateBenchItems = 1000;
constexpr char kUpdateBenchListPath[] = "/catalogs/list.plist";

platform::Value updateBenchItem(int index, int version) {
  const std::string identifier = "com.example.bench.item" + std::to_string(index);
  return platform::Value::dictionary({{"type", "item"},
                                      {"identifier", identifier},
                                      {"name", "Bench item " + std::to_string(index)},
                                      {"version", std::to_string(version)},
                                      {"md5Digest", "digest-" + identifier}});
}

// Serves two signed lists of 1,000 items in turn; they differ in the version
// of one item. Signed once, by a key made for the run, whose certificate the
// repository is told to trust.
class UpdateBenchServer {
 public:
  static UpdateBenchServer& shared() {
    static platform::NoDestructor<UpdateBenchServer> server;
    return *server;
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kUpdateBenchListPath;
  }
  std::size_t listSize() const { return lists_[0].size(); }
  bool isListSize(std::size_t size) const {
    return size == lists_[0].size() || size == lists_[1].size();
  }
  void trustSigner() const {
    const platform::Value setting =
        QNCatalogListSigner::certificateSetting(identity_->certificateData());
    QNCatalogRepository::setRepositoryCertificate(setting["certificate"].asData(),
                                                  setting["key"].asData());
  }

 private:
  friend class platform::NoDestructor<UpdateBenchServer>;
  UpdateBenchServer()
      : identity_(platform::SigningIdentity::generate(platform::SigningIdentity::KeyKind::RSA2048,
                                                      "Update Bench Signer", 30, nullptr)) {
    for (int variant = 0; variant < 2; ++variant) {
      platform::Array items;
      for (int i = 0; i < kUpdateBenchItems; ++i)
        items.push_back(updateBenchItem(i, i == 0 ? 2 + variant : 2));
      const auto list = QNCatalogListSigner::signedList(
          platform::Value::dictionary({{"items", platform::Value(std::move(items))}}), *identity_,
          nullptr);
      lists_[variant] = list ? std::string(list->begin(), list->end()) : std::string();
    }
    server_.set_tcp_nodelay(true);
    server_.Get(kUpdateBenchListPath, [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(lists_[served_++ % 2], "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    std::thread([this] { server_.listen_after_bind(); }).detach();
  }

  std::unique_ptr<platform::SigningIdentity> identity_;
  std::string lists_[2];
  std::atomic<unsigned> served_{0};
  httplib::Server server_;
  int port_ = 0;
};

void BM_UpdateCheckThousandItems(benchmark::State& state) {
  bench::BenchStateRoot root("update-check");
  auto& server = UpdateBenchServer::shared();
  server.trustSigner();
  auto controller = QNCatalogUpdateController::initWithRepositoryURL(
      platform::URL::fromString(server.url()), "quenlark.repository.bench");
  int finished = 0;
  bool failed = false;
  controller->setHandler([&](QNCatalogUpdateController&, std::int32_t task, std::int32_t event,
                             const platform::Value&, const std::optional<platform::Error>& error,
                             bool) {
    if (task != kQNCatalogUpdateTaskUpdatingRepositories ||
        event != kQNCatalogUpdateTaskEventFinished)
      return;
    ++finished;
    failed = failed || error.has_value();
  });
  auto& loop = platform::RunLoop::main();
  for (auto _ : state) {
    const int before = finished;
    controller->checkForUpdates();
    while (finished == before)
      loop.runModeBeforeDate(platform::kRunLoopDefaultMode, platform::Clock::now() + 60);
    if (failed || controller->availableItems().size() != kUpdateBenchItems) {
      state.SkipWithError("the check failed");
      break;
    }
  }
  controller->setHandler(nullptr);
  controller.reset();
  QNCatalogRepository::setRepositoryCertificate({}, {});
  state.counters["list_bytes"] = static_cast<double>(server.listSize());
}
BENCHMARK(BM_UpdateCheckThousandItems)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer alone: the same list bytes through libcurl on one handle.
void BM_UpdateCheckListTransferCurl(benchmark::State& state) {
  auto& server = UpdateBenchServer::shared();
  const std::string url = server.url();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char* data, size_t size, size_t count, void* userp) -> size_t {
        static_cast<std::string*>(userp)->append(data, size * count);
        return size * count;
      });
  for (auto _ : state) {
    body.clear();
    const CURLcode result = curl_easy_perform(easy);
    if (result != CURLE_OK || !server.isListSize(body.size())) {
      state.SkipWithError(("transfer failed: " + std::string(curl_easy_strerror(result)) + ", " +
                           std::to_string(body.size()) + " bytes")
                              .c_str());
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.counters["list_bytes"] = static_cast<double>(server.listSize());
}
BENCHMARK(BM_UpdateCheckListTransferCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
