// The engine's tap callbacks sit in front of the session's input: events the
// engine does not own must pass at once and without touching the heap.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/engine/Tarnwell.h"
#include "platform/host/Event.h"
#include "platform/runtime/Clock.h"

namespace {

// Heap allocations of the whole program, counted while a benchmark measures.
std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs one tap callback per iteration and reports allocations per event.
template <typename Callback>
void runCallback(benchmark::State& state, platform::Event event, Callback callback) {
  const long before = gAllocations.load();
  for (auto _ : state) {
    platform::Event copy = event;
    benchmark::DoNotOptimize(callback(copy));
  }
  state.counters["allocs/event"] = benchmark::Counter(
      static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

std::shared_ptr<Tarnwell> activeEngine() {
  static auto engine = [] {
    auto e = Tarnwell::init();
    e->setControlSpacesWithHorizontalMouseWheel(true);
    return e;
  }();
  return engine;
}

// The filtering tap's callback for one event; ends any burst it started.
void runFilter(benchmark::State& state, platform::Event event) {
  auto engine = activeEngine();
  runCallback(state, event,
              [&](platform::Event& e) { return engine->filterEventWithProxy(e.type(), e); });
  engine->setMouseWheelTimer(nullptr);
}

platform::Event scrollEvent(platform::EventField field, std::int64_t value) {
  platform::Event event(platform::kEventScrollWheel);
  event.setIntegerValueField(field, value);
  return event;
}

void BM_FilterTapPassesAnEventItDoesNotOwn(benchmark::State& state) {
  runFilter(state, platform::Event(platform::kEventOtherMouseDragged));
}
BENCHMARK(BM_FilterTapPassesAnEventItDoesNotOwn);

void BM_FilterTapPassesTrackpadScrolling(benchmark::State& state) {
  platform::Event scroll = scrollEvent(platform::kScrollWheelEventPointDeltaAxis2, 12);
  scroll.setIntegerValueField(platform::kScrollWheelEventIsContinuous, 1);
  runFilter(state, scroll);
}
BENCHMARK(BM_FilterTapPassesTrackpadScrolling);

// Each tick starts a new burst timer: the one allocation on this path.
void BM_FilterTapTakesASidewaysWheelTick(benchmark::State& state) {
  runFilter(state, scrollEvent(platform::kScrollWheelEventPointDeltaAxis2, 10));
}
BENCHMARK(BM_FilterTapTakesASidewaysWheelTick);

void BM_FilterTapPassesAVerticalScroll(benchmark::State& state) {
  runFilter(state, scrollEvent(platform::kScrollWheelEventPointDeltaAxis1, 30));
}
BENCHMARK(BM_FilterTapPassesAVerticalScroll);

void BM_ListenerTapFollowsMouseMoved(benchmark::State& state) {
  auto engine = activeEngine();
  runCallback(state, platform::Event(platform::kEventMouseMoved, {320, 240}),
              [&](platform::Event& e) { return engine->handleEventWithProxy(e.type(), e); });
}
BENCHMARK(BM_ListenerTapFollowsMouseMoved);

}  // namespace
