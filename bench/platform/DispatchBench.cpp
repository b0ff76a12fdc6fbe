// Dispatch hand-offs: the main queue's async round trip, and a serial queue
// against a plain std::thread hand-off of the same work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"

namespace {

// One block handed to the main queue from main, then served by the main loop.
void BM_MainQueueAsyncRoundTrip(benchmark::State& state) {
  auto main = platform::DispatchQueue::main();
  auto& loop = platform::RunLoop::main();
  long ran = 0;
  for (auto _ : state) {
    main->async([&ran] { ++ran; });
    while (!loop.runPendingWork(platform::kRunLoopDefaultMode)) {
    }
  }
  benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_MainQueueAsyncRoundTrip);

constexpr int kBatch = 1000;

// A batch of small blocks through a labelled serial queue, waiting for the last.
void BM_SerialQueueHandOff(benchmark::State& state) {
  auto queue = platform::DispatchQueue::createSerial("bench.serial");
  long counter = 0;
  for (auto _ : state) {
    platform::DispatchSemaphore done(0);
    for (int i = 0; i < kBatch; ++i) queue->async([&counter] { ++counter; });
    queue->async([&done] { done.signal(); });
    done.wait();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialQueueHandOff);

// The same batch handed to one long-lived std::thread through a locked deque.
void BM_PlainThreadHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> work;
  bool quit = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return quit || !work.empty(); });
      if (work.empty()) return;
      auto fn = std::move(work.front());
      work.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  });
  long counter = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    for (int i = 0; i < kBatch; ++i) {
      std::lock_guard<std::mutex> lock(mutex);
      work.emplace_back([&counter] { ++counter; });
      wake.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      work.emplace_back([&done] {
        done.store(true);
        done.notify_one();
      });
      wake.notify_one();
    }
    done.wait(false);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
  }
  wake.notify_one();
  worker.join();
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainThreadHandOff);

}  // namespace
