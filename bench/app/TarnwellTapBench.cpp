// The engine's tap callbacks sit in front of the session's input: events the
// engine does not own must pass at once and without touching the heap.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/engine/Tarnwell.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Transaction.h"

namespace {

// Heap allocations of the whole program, counted while a benchmark measures.
std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// GCC pairs these frees with the built-in new wherever it inlines them into
// code that allocated, though that new is the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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

// What every tap benchmark below pays before its callback: an event record
// (two arrays of 128 numbered fields) copied so the callback may change it.
void BM_EventRecordCopy(benchmark::State& state) {
  runCallback(state, platform::Event(platform::kEventKeyDown), [](platform::Event& e) {
    platform::Event* record = &e;
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
    return record->type() == platform::kEventKeyDown;
  });
}
BENCHMARK(BM_EventRecordCopy);

// A key press: no branch of the filter looks at it.
void BM_FilterTapPassesAnEventItDoesNotOwn(benchmark::State& state) {
  runFilter(state, platform::Event(platform::kEventKeyDown));
}
BENCHMARK(BM_FilterTapPassesAnEventItDoesNotOwn);

// A drag of another button than the puck's: since the puck, the filter reads
// the button number of every extra-button event to tell whether it is bound.
void BM_FilterTapPassesAnUnboundButtonDrag(benchmark::State& state) {
  platform::Event drag(platform::kEventOtherMouseDragged, {700, 450});
  drag.setIntegerValueField(platform::kMouseEventButtonNumber, 5);
  runFilter(state, drag);
}
BENCHMARK(BM_FilterTapPassesAnUnboundButtonDrag);

void BM_FilterTapPassesTrackpadScrolling(benchmark::State& state) {
  platform::Event scroll = scrollEvent(platform::kScrollWheelEventPointDeltaAxis2, 12);
  scroll.setIntegerValueField(platform::kScrollWheelEventIsContinuous, 1);
  runFilter(state, scroll);
}
BENCHMARK(BM_FilterTapPassesTrackpadScrolling);

// Each tick starts a new burst timer: making and scheduling it is the only
// heap use on this path, 8 allocations per tick as measured (the vertical
// scroll below, which also restarts the timer, the same).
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

// ---- Pointer movement and the Navigator's edge test ----

platform::Event movedEvent(platform::Point at, std::int64_t dx) {
  platform::Event event(platform::kEventMouseMoved, at);
  event.setIntegerValueField(platform::kMouseEventDeltaX, dx);
  return event;
}

// Movement far from an edge: x changes with every event, so the push count
// starts again each time. Argument: the rest delay (0 = rest trigger off;
// 0.1 moves the rest timer on with every event).
void BM_ListenerTapMovedFarFromAnEdge(benchmark::State& state) {
  auto engine = activeEngine();
  engine->setAppearDelay(static_cast<double>(state.range(0)) / 10);
  platform::Event a = movedEvent({700, 450}, 3), b = movedEvent({703, 450}, 3);
  bool flip = false;
  runCallback(state, a, [&](platform::Event& e) {
    flip = !flip;
    platform::Event& event = flip ? e : b;
    return engine->handleEventWithProxy(event.type(), event);
  });
  engine->setAppearDelay(0);
}
BENCHMARK(BM_ListenerTapMovedFarFromAnEdge)->Arg(0)->Arg(1);

// Pushing against the left edge: the count grows, and past the level and
// 0.3 s the edge test runs and the Navigator is shown; movements then reach
// the shown panel. The run loop turns after each event, as in the program,
// so the panel's timers and animations run and end.
void BM_ListenerTapMovedPushingAnEdge(benchmark::State& state) {
  auto engine = activeEngine();
  engine->setAppearDelay(static_cast<double>(state.range(0)) / 10);
  platform::RunLoop& loop = platform::RunLoop::current();
  runCallback(state, movedEvent({0, 450}, -10), [&](platform::Event& e) {
    const bool passed = engine->handleEventWithProxy(e.type(), e);
    loop.runInMode(platform::kRunLoopDefaultMode, 0, true);
    return passed;
  });
  engine->setAppearDelay(0);
  engine->hideNavigationPanel();
  loop.runInMode(platform::kRunLoopDefaultMode, 0.5, false);
}
BENCHMARK(BM_ListenerTapMovedPushingAnEdge)->Arg(0)->Arg(1);

// Measured (optimised build, 8 cores): far from an edge 33 ns, pushing an
// edge 69 ns, both without allocation; with the rest trigger on, moving its
// timer on adds about 180 ns and still no allocation. The pushing case is
// about 2.1 times the far case (the edge test and the count).

// ---- A drag of the puck's button ----
// The filtering tap's callback for drags of the bound button that stay
// within the puck's radius (back and forth by a point): with the puck open
// each moves the puck's panel and sets the selection ring, whose layer
// changes are committed after each event as the run loop would; the peer is
// the same drag with no press before it, which the engine takes at once.
void BM_FilterTapDragsThePuck(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  auto engine = activeEngine();
  engine->setPuckActionLeft(2);
  engine->setPuckActionRight(3);
  engine->setPuckActionTop(4);
  platform::Event press(platform::kEventOtherMouseDown, {700, 450});
  press.setIntegerValueField(platform::kMouseEventButtonNumber, 2);
  if (open) engine->filterEventWithProxy(press.type(), press);
  platform::Event forth(platform::kEventOtherMouseDragged, {701, 450});
  forth.setIntegerValueField(platform::kMouseEventButtonNumber, 2);
  forth.setIntegerValueField(platform::kMouseEventDeltaX, 1);
  platform::Event back = forth;
  back.setIntegerValueField(platform::kMouseEventDeltaX, -1);
  bool flip = false;
  runCallback(state, forth, [&](platform::Event& e) {
    flip = !flip;
    platform::Event& event = flip ? e : back;
    const bool passed = engine->filterEventWithProxy(event.type(), event);
    platform::Transaction::flush();
    return passed;
  });
  platform::Event release(platform::kEventOtherMouseUp, {650, 450});
  release.setIntegerValueField(platform::kMouseEventButtonNumber, 2);
  engine->filterEventWithProxy(release.type(), release);
  engine->hideNavigationPuck();
  // Lets the hide animation end and the panel close.
  platform::RunLoop::current().runInMode(platform::kRunLoopDefaultMode, 0.5, false);
}
// Measured (optimised build, machine under load): closed 38 ns without
// allocation; open 21 us with 58 allocations per drag (the ring's implicit
// opacity animation, the panel's move notifications and the commit), about
// 560 times the closed drag, well inside the 8 ms between drag events.
BENCHMARK(BM_FilterTapDragsThePuck)->ArgName("open")->Arg(0)->Arg(1);

// ---- The whole path ----
// A hardware event injected at the HID level, through the taps of the
// simulated system (with the engine active: its HID filter and its session
// listener, each run by the main run loop) to the application under the
// pointer. The peer is the same path with no engine: argument 0.

enum PathEvent { kPathMoved, kPathSidewaysTick, kPathVerticalScroll, kPathBoundDrag };

platform::Event pathEvent(PathEvent kind) {
  switch (kind) {
    case kPathMoved:
      return movedEvent({700, 450}, 3);
    case kPathSidewaysTick:
      return scrollEvent(platform::kScrollWheelEventPointDeltaAxis2, 10);
    case kPathVerticalScroll:
      return scrollEvent(platform::kScrollWheelEventPointDeltaAxis1, 30);
    case kPathBoundDrag: {
      platform::Event drag(platform::kEventOtherMouseDragged, {700, 450});
      drag.setIntegerValueField(platform::kMouseEventButtonNumber, 2);
      drag.setIntegerValueField(platform::kMouseEventDeltaX, 1);
      return drag;
    }
  }
  return {};
}

void BM_EventPath(benchmark::State& state) {
  const bool withEngine = state.range(1) != 0;
  auto engine = activeEngine();
  engine->setActive(withEngine);
  const platform::Event event = pathEvent(static_cast<PathEvent>(state.range(0)));
  platform::RunLoop& loop = platform::RunLoop::current();
  const long before = gAllocations.load();
  for (auto _ : state) {
    platform::EventTap::injectHardwareEvent(event);
    // Runs the taps' sources until the event has left the last tap.
    while (loop.runInMode(platform::kRunLoopDefaultMode, 0, true) ==
           platform::RunLoop::RunResult::HandledSource) {
    }
  }
  state.counters["allocs/event"] = benchmark::Counter(
      static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
  engine->setMouseWheelTimer(nullptr);
  engine->setActive(false);
}
// Measured: the engine makes the path 1.6 (bound drag) to 3.4 (vertical
// scroll, which restarts the burst timer) times as long as without it; a
// movement 2.1 times (about 1.4 us against 0.7 us).
BENCHMARK(BM_EventPath)
    ->ArgNames({"event", "engine"})
    ->ArgsProduct({{kPathMoved, kPathSidewaysTick, kPathVerticalScroll, kPathBoundDrag}, {0, 1}});

}  // namespace
