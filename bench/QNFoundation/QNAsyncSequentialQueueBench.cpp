// Throughput of QNAsyncSequentialQueue with jobs that complete before returning.
#include <benchmark/benchmark.h>

#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"

namespace {

// One job added and run per iteration (the queue is idle between adds).
void BM_QNAsyncSequentialQueueAddSynchronousJob(benchmark::State& state) {
  auto queue = QNAsyncSequentialQueue::init();
  long ran = 0;
  for (auto _ : state) {
    queue->addBlock([&ran](QNAsyncSequentialQueue::JobCompletion completion) {
      ++ran;
      completion();
    });
  }
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_QNAsyncSequentialQueueAddSynchronousJob);

// A batch of waiting jobs released at once: the run that drains the list.
void BM_QNAsyncSequentialQueueDrainSynchronousJobs(benchmark::State& state) {
  const auto batch = state.range(0);
  long ran = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto queue = QNAsyncSequentialQueue::init();
    QNAsyncSequentialQueue::JobCompletion release;
    queue->addBlock([&release](QNAsyncSequentialQueue::JobCompletion completion) {
      release = std::move(completion);
    });
    for (long i = 0; i < batch; ++i) {
      queue->addBlock([&ran](QNAsyncSequentialQueue::JobCompletion completion) {
        ++ran;
        completion();
      });
    }
    state.ResumeTiming();
    release();
  }
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_QNAsyncSequentialQueueDrainSynchronousJobs)->Arg(1000);

}  // namespace
