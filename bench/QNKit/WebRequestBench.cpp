// Web requests against a local HTTP server (cpp-httplib on 127.0.0.1): a
// 256 MiB download through QNWebRequest on a worker thread, taking the bytes
// at every data event as the catalog's downloads do, beside the curl command
// line tool fetching the same URL to /dev/null in the same run; and 1,000
// small requests one after the other over one kept-alive connection (the
// server counts the connections they came on), beside libcurl reusing one
// handle on one thread. Both count context switches per request: of the
// requesting thread, of the whole process and, for ours, of the transport
// thread (none when the requesting thread carries every exchange itself).
// The same 1,000 requests once more with each whole answer in before the
// requesting thread's loop runs: the loop kept the connection's socket from
// its last wait, so the transport thread has no cause to wake for them.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/network/QNWebRequest.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"

extern char** environ;

namespace {

constexpr std::size_t kDownloadSize = 256u << 20;
constexpr std::size_t kChunkSize = 1u << 20;
constexpr int kSmallRequests = 1000;

// The local server of the benchmarks, started once.
class BenchServer {
 public:
  static BenchServer& shared() {
    static auto* server = new BenchServer;
    return *server;
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }
  void forgetConnections() {
    std::lock_guard lock(mutex_);
    ports_.clear();
  }
  std::size_t answered() const { return answered_.load(); }

 private:
  BenchServer() : chunk_(kChunkSize, 'x') {
    server_.set_keep_alive_max_count(100000);
    // The answer goes out in two writes; without this the second waits for
    // the client's delayed acknowledgement of the first.
    server_.set_tcp_nodelay(true);
    server_.Get("/large", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          kDownloadSize, "application/octet-stream",
          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t n = std::min({length, kChunkSize, kDownloadSize - offset});
            return sink.write(chunk_.data(), n);
          });
    });
    server_.Get("/small", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        ports_.insert(request.remote_port);
      }
      response.set_content("small", "text/plain");
    });
    // The logger runs once an answer is written: a client can wait until it is in.
    server_.set_logger([this](const httplib::Request&, const httplib::Response&) { ++answered_; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    thread_.detach();
  }

  httplib::Server server_;
  std::thread thread_;
  std::string chunk_;
  int port_ = 0;
  std::mutex mutex_;
  std::set<int> ports_;
  std::atomic<std::size_t> answered_{0};
};

double threadCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Context switches so far (voluntary plus forced) of the calling thread and
// of the whole process (the server's threads and the transport's included).
struct Switches {
  static Switches now() {
    rusage thread{};
    rusage process{};
    getrusage(RUSAGE_THREAD, &thread);
    getrusage(RUSAGE_SELF, &process);
    return {static_cast<double>(thread.ru_nvcsw + thread.ru_nivcsw),
            static_cast<double>(process.ru_nvcsw + process.ru_nivcsw)};
  }
  double thread = 0;
  double process = 0;
};

// Context switches so far of the process's thread named `name` (0 when none).
double namedThreadSwitches(const std::string& name) {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stod(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Per request: the requesting thread's switches and the process's.
void reportSwitches(benchmark::State& state, double threadSwitches, double processSwitches) {
  const double requests = static_cast<double>(state.iterations() * kSmallRequests);
  state.counters["worker_switches"] = threadSwitches / requests;
  state.counters["process_switches"] = processSwitches / requests;
}

// Runs `body` on a new platform thread (with its own run loop) and waits.
void onWorkerThread(std::function<void()> body) {
  std::promise<void> done;
  platform::Thread::detachNewThread("bench worker", [&] {
    body();
    done.set_value();
  });
  done.get_future().wait();
}

// Starts a GET on the calling thread and turns its run loop until it ends;
// `beforeRunning` runs between the start and the first turn.
bool fetch(const std::string& url, std::size_t* received,
           const std::function<void()>& beforeRunning = {}) {
  auto request = QNWebRequest::startedGETRequestForURL(
      *platform::URL::fromString(url),
      [received](QNWebRequest& r, int event, const platform::Value&, int) {
        if (event != kQNWebRequestEventData) return;
        if (auto bytes = r.getAvailableResponseBodyData()) *received += bytes->size();
      });
  if (!request) return false;
  if (beforeRunning) beforeRunning();
  while (!request->isCompleted()) {
    platform::RunLoop::current().runModeBeforeDate(platform::kRunLoopDefaultMode,
                                                   platform::Clock::now() + 60.0);
  }
  return request->wasSuccessful();
}

void BM_Download256MiBQNWebRequestWorkerThread(benchmark::State& state) {
  const std::string url = BenchServer::shared().url("/large");
  for (auto _ : state) {
    std::size_t received = 0;
    bool ok = false;
    onWorkerThread([&] { ok = fetch(url, &received); });
    if (!ok || received != kDownloadSize) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
}
BENCHMARK(BM_Download256MiBQNWebRequestWorkerThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download256MiBCurlCommandLine(benchmark::State& state) {
  const std::string url = BenchServer::shared().url("/large");
  for (auto _ : state) {
    std::vector<std::string> arguments = {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", url};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
}
BENCHMARK(BM_Download256MiBCurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 small requests one after the other on a worker thread; with
// `answeredFirst` each whole answer is in before the thread's loop runs (it
// waits for the server without its loop).
void thousandSmallRequests(benchmark::State& state, bool answeredFirst) {
  auto& server = BenchServer::shared();
  const std::string url = server.url("/small");
  double workerSeconds = 0;
  double workerSwitches = 0;
  double processSwitches = 0;
  double transportSwitches = 0;
  for (auto _ : state) {
    server.forgetConnections();
    bool ok = true;
    // The transport thread's count is read outside the timing: the reading
    // walks every thread of the process.
    state.PauseTiming();
    const double transportBefore = namedThreadSwitches("HTTPTransport");
    state.ResumeTiming();
    onWorkerThread([&] {
      const double cpuBefore = threadCPUSeconds();
      const Switches before = Switches::now();
      for (int i = 0; i < kSmallRequests && ok; ++i) {
        std::size_t received = 0;
        const std::size_t answered = server.answered();
        const auto waitForTheAnswer = [&server, answered] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (server.answered() == answered && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        };
        ok = fetch(url, &received, answeredFirst ? waitForTheAnswer : std::function<void()>()) &&
             received == 5;
      }
      const Switches after = Switches::now();
      workerSeconds += threadCPUSeconds() - cpuBefore;
      workerSwitches += after.thread - before.thread;
      processSwitches += after.process - before.process;
    });
    state.PauseTiming();
    transportSwitches += namedThreadSwitches("HTTPTransport") - transportBefore;
    state.ResumeTiming();
    if (!ok) state.SkipWithError("request failed");
    state.counters["connections"] = static_cast<double>(server.connections());
  }
  state.counters["requests_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kSmallRequests), benchmark::Counter::kIsRate);
  // The requesting thread's processor time (its run loop, the request and
  // the curl work it does itself) per request; with the answers first it
  // includes the wait for them.
  state.counters["worker_cpu_us"] =
      workerSeconds * 1e6 / static_cast<double>(state.iterations() * kSmallRequests);
  reportSwitches(state, workerSwitches, processSwitches);
  // The transport thread's: zero when the requesting thread did every transfer.
  state.counters["transport_switches"] =
      transportSwitches / static_cast<double>(state.iterations() * kSmallRequests);
}

void BM_ThousandSmallRequestsOneConnection(benchmark::State& state) {
  thousandSmallRequests(state, false);
}
BENCHMARK(BM_ThousandSmallRequestsOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each answer is in before the loop runs. The loop kept the connection's
// socket from its last wait, so the answer waits there for it and the
// transport thread has no cause to wake: transport_switches counts the
// hand-overs that cost two crossings between threads each (the peer, a curl
// handle on the calling thread, has none at all).
void BM_ThousandSmallRequestsAnsweredWhileTheLoopIsBusy(benchmark::State& state) {
  thousandSmallRequests(state, true);
}
BENCHMARK(BM_ThousandSmallRequestsAnsweredWhileTheLoopIsBusy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer of the one above: libcurl's easy interface reusing one handle
// (and so one connection) on the calling thread, with no hand-over at all.
void BM_ThousandSmallRequestsOneCurlHandle(benchmark::State& state) {
  auto& server = BenchServer::shared();
  const std::string url = server.url("/small");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::size_t received = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* userp) -> size_t {
        *static_cast<std::size_t*>(userp) += size * count;
        return size * count;
      });
  double threadSwitches = 0;
  double processSwitches = 0;
  for (auto _ : state) {
    server.forgetConnections();
    bool ok = true;
    const Switches before = Switches::now();
    for (int i = 0; i < kSmallRequests && ok; ++i) {
      received = 0;
      ok = curl_easy_perform(easy) == CURLE_OK && received == 5;
    }
    const Switches after = Switches::now();
    threadSwitches += after.thread - before.thread;
    processSwitches += after.process - before.process;
    if (!ok) state.SkipWithError("request failed");
    state.counters["connections"] = static_cast<double>(server.connections());
  }
  curl_easy_cleanup(easy);
  state.counters["requests_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kSmallRequests), benchmark::Counter::kIsRate);
  reportSwitches(state, threadSwitches, processSwitches);
}
BENCHMARK(BM_ThousandSmallRequestsOneCurlHandle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
