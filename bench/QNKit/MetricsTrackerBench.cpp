// What counting costs the caller (an update only queues a block), and what a
// papercut and a stored state of a registry of common size cost on the
// tracker's queue. The preferences go to a temporary folder.
#include <benchmark/benchmark.h>

#include <string>

#include "QNKit/metrics/QNMetricsTracker.h"
#include "bench/BenchSupport.h"

namespace {

// A tracker with `count` counters of one identifier and distinct primaries.
std::shared_ptr<QNMetricsTracker> trackerWithCounters(int count) {
  auto tracker = QNMetricsTracker::create();
  for (int i = 0; i < count; ++i) {
    tracker->metricForIdentifier("app.actions", "primary" + std::to_string(i), std::nullopt)
        ->updateValue(i + 1);
  }
  return tracker;
}

void BM_MetricsUpdateFromCaller(benchmark::State& state) {
  bench::BenchStateRoot root("metrics");
  auto tracker = QNMetricsTracker::create();
  for (auto _ : state)
    tracker->updateMetricValue(1, "app.actions", "mouseWheel.left", "previousSpace");
  tracker->settleOutstandingOperationsWithOperationSync(nullptr);
}
BENCHMARK(BM_MetricsUpdateFromCaller);

void BM_MetricsPapercutRecord(benchmark::State& state) {
  bench::BenchStateRoot root("metrics");
  auto tracker = trackerWithCounters(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tracker->_papercutDictWithTimestamp(tracker->metricsTimeBase(), false));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MetricsPapercutRecord)->Arg(50)->Arg(200);

void BM_MetricsStoreAsData(benchmark::State& state) {
  bench::BenchStateRoot root("metrics");
  auto tracker = trackerWithCounters(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tracker->storeAsData());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MetricsStoreAsData)->Arg(50)->Arg(200);

}  // namespace
