// A sidebar of N items taking random changes through its change queue:
// inserts, removals, moves and badge count updates, each run through its
// three phases (placement, the 0.2 s animation on the virtual clock, the
// completion) and the layout passes it causes. The time is per applied
// change, at 1,000, 4,000 and 16,000 items. The window shows about twenty
// rows: items out of sight before and after a change move without an
// animation. Every phase walks every item; the completion walks them all
// again to describe every row anew (tool tips, accessibility) and places
// the rows again only after another change overlapped this one. The
// layout pass an insert or removal causes keeps every place. The bar: a
// change costs no more than the rebuild below at 1,000 items.
//
// The peer is the same sidebar rebuilt from its data (reloadData) once per
// change, measured in the same run (BM_SideBarReload). Read the two as a
// ratio of the same run: the machine's load moves both.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "bench/BenchSupport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

using Items = QNSideBarItems;

// Runs the main run loop on the virtual clock until the sidebar's queue is
// idle, firing the animation ends on the way.
void runUntilIdle(QNSideBarView& view) {
  using platform::Clock;
  auto& loop = platform::RunLoop::main();
  for (int step = 0; step < 1000; ++step) {
    while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
    }
    if (!view.changesQueueBusy() && view.changesQueueCount() == 0) return;
    auto next = Clock::nextDeadlineAfter(Clock::awakeTime());
    if (!next) return;
    Clock::advanceAwakeTo(*next);
  }
}

struct SideBar {
  // First, so the clock is virtual before anything below uses it.
  bench::BenchVirtualClock clock;

  explicit SideBar(int count) {
    image = QNImageTools::imageWithSize(
        {32, 32}, 2, [](const platform::Rect& r) { platform::BezierPath::oval(r)->fill(); });
    window = platform::Window::make(platform::makeRect(0, 0, 120, 800));
    window->makeKeyAndOrderFront();
    view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 800));
    window->contentView()->addSubview(view);
    Items roots;
    for (int i = 0; i < count; ++i) roots.push_back(newItem());
    view->setRootItems(roots);
    view->reloadData();
    runUntilIdle(*view);
  }
  QNSideBarItem::ItemPtr newItem() {
    return QNSideBarItem::itemWithImage(image, "item", 0, 0, {32, 32});
  }
  // One random change, queued.
  void queueRandomChange() {
    // Shared with the view's cache: copying the list is no time of the view's.
    const auto shownList = view->sharedChildrenOfItem(nullptr);
    const Items& shown = *shownList;
    std::uniform_int_distribution<std::size_t> pick(0, shown.size() - 1);
    const auto& target = shown[pick(random)];
    switch (step++ % 4) {
      case 0:
        view->insertItems({newItem()}, pick(random), nullptr);
        break;
      case 1:
        view->removeItems({target}, nullptr);
        break;
      case 2:
        queueMove(target, shown.size(), pick);
        break;
      default: {
        auto badge = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount,
                                                             static_cast<std::int64_t>(step));
        view->addBadges({badge}, target);
        break;
      }
    }
  }

  // A move of the target to a random index.
  template <typename Pick>
  void queueMove(const QNSideBarItem::ItemPtr& target, std::size_t count, Pick& pick) {
    view->moveItem(target, std::uint64_t{pick(random) % (count - 1)});
  }
  void queueRandomMove() {
    const auto shownList = view->sharedChildrenOfItem(nullptr);
    std::uniform_int_distribution<std::size_t> pick(0, shownList->size() - 1);
    queueMove((*shownList)[pick(random)], shownList->size(), pick);
  }

  std::mt19937 random{7};
  int step = 0;
  std::shared_ptr<platform::Image> image;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNSideBarView> view;
};

// One change through all its phases. Kept out of line so that an
// instruction count can be taken of the changes alone
// (valgrind --tool=callgrind --toggle-collect='*applyRandomChange*').
[[gnu::noinline]] void applyRandomChange(SideBar& bar) {
  bar.queueRandomChange();
  runUntilIdle(*bar.view);
}

void BM_SideBarRandomChange(benchmark::State& state) {
  SideBar bar(static_cast<int>(state.range(0)));
  for (auto _ : state) applyRandomChange(bar);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SideBarRandomChange)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

[[gnu::noinline]] void applyRandomMove(SideBar& bar) {
  bar.queueRandomMove();
  runUntilIdle(*bar.view);
}

// Moves alone (toggle-collect='*applyRandomMove*').
void BM_SideBarRandomMove(benchmark::State& state) {
  SideBar bar(static_cast<int>(state.range(0)));
  for (auto _ : state) applyRandomMove(bar);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SideBarRandomMove)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// One rebuild from the data (toggle-collect='*reloadOnce*').
[[gnu::noinline]] void reloadOnce(SideBar& bar) {
  bar.view->reloadData();
  runUntilIdle(*bar.view);
}

void BM_SideBarReload(benchmark::State& state) {
  SideBar bar(static_cast<int>(state.range(0)));
  for (auto _ : state) reloadOnce(bar);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SideBarReload)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
