// Switching the panes of an open preferences window (QNPrefs) back and
// forth, animated, in each presentation (0 toolbar items, 1 selector view,
// 2 sidebar, 3 segmented control): each switch saves the old pane, brings
// the selector in line, runs the 0.3 s transition on the virtual clock and
// the hooks at its end, with the layout passes it causes. The time is our
// own per switch (the virtual clock's 0.3 s is not waited for), over 1,000
// switches per iteration.
//
// The peer is the same two pages exchanged on a bare QNTransitionView of
// the same size by pushView, animated, measured in the same run
// (BM_TransitionViewPushPeer): the controller's share is the difference.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "QNKit/controls/QNTransitionView.h"
#include "QNKit/prefs/QNPrefs.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "bench/BenchSupport.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kSwitches = 1000;

// Runs the main run loop on the virtual clock until `finished` holds,
// firing the animation steps and ends on the way.
template <class Done>
void runUntil(const Done& finished) {
  using platform::Clock;
  auto& loop = platform::RunLoop::main();
  for (int step = 0; step < 100000 && !finished(); ++step) {
    while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
    }
    if (finished()) return;
    auto next = Clock::nextDeadlineAfter(Clock::awakeTime());
    if (!next) return;
    Clock::advanceAwakeTo(*next);
  }
}

std::shared_ptr<platform::View> page() {
  return std::make_shared<platform::View>(platform::makeRect(0, 0, 400, 240));
}

void BM_PrefsSwitchPanes(benchmark::State& state) {
  const bench::BenchVirtualClock clock;
  auto prefs = QNPrefs::init();
  prefs->setPresentationMode(static_cast<QNPrefsPresentationMode>(state.range(0)));
  std::vector<std::shared_ptr<QNPrefsPane>> panes;
  for (const char* identifier : {"general", "network", "advanced"}) {
    auto pane = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                             std::nullopt, nullptr, identifier, identifier);
    pane->setView(page());
    panes.push_back(pane);
  }
  prefs->setPanes(panes);
  prefs->showWindow();
  runUntil([&] { return prefs->window() && prefs->window()->isVisible(); });
  int done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSwitches; ++i) {
      const int before = done;
      prefs->switchToPane(panes[(i % 2) ? 0 : 2], true, [&done] { ++done; });
      runUntil([&] { return done != before; });
    }
  }
  // Seconds per switch (shown with an SI prefix: "350u" is 350 µs).
  state.counters["per_switch"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSwitches,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  prefs->closeWindow();
  runUntil([] { return false; });
}
BENCHMARK(BM_PrefsSwitchPanes)
    ->ArgName("mode")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TransitionViewPushPeer(benchmark::State& state) {
  const bench::BenchVirtualClock clock;
  auto window = platform::Window::makeWithContentRect(platform::makeRect(0, 0, 400, 240),
                                                      platform::kWindowStyleMaskTitled);
  window->makeKeyAndOrderFront();
  auto transition = QNTransitionView::transitionViewWithFrame(window->contentView()->bounds());
  window->contentView()->addSubview(transition);
  const std::shared_ptr<platform::View> pages[] = {page(), page()};
  int done = 0;
  transition->pushView(pages[0], {}, {}, QNTransitionView::kImmediate, nullptr,
                       [&done] { ++done; });
  runUntil([&] { return done == 1; });
  for (auto _ : state) {
    for (int i = 0; i < kSwitches; ++i) {
      const int before = done;
      transition->pushView(pages[(i + 1) % 2], {}, {},
                           (i % 2) ? QNTransitionView::kPop : QNTransitionView::kPush, nullptr,
                           [&done] { ++done; });
      runUntil([&] { return done != before; });
    }
  }
  state.counters["per_switch"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSwitches,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  window->orderOut();
}
BENCHMARK(BM_TransitionViewPushPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
