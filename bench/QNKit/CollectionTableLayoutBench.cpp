// The collection table layout of a table of rows in 100 sections, rows of
// three heights from the delegate: the first layout; a scroll to the middle
// (the elements for the visible rect, with two row counts: the time must not
// grow with the rows); and one batch update inserting 100 rows.
//
// The peer of the batch update is reloading the data (everything laid out
// anew), measured in the same run (BM_CollectionTableBatchInsert100 against
// BM_CollectionTableReload).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "platform/collection/CollectionView.h"
#include "platform/collection/IndexPath.h"
#include "platform/ui/ClipView.h"

namespace {

constexpr std::int64_t kSections = 100;

class Rows : public platform::CollectionViewDataSource {
 public:
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(counts.size());
  }
  std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    return counts[static_cast<std::size_t>(section)];
  }
  std::vector<std::int64_t> counts;
};

class Heights : public QNCollectionTableViewLayoutDelegate {
 public:
  bool respondsToLayoutDelegateOperation(
      QNCollectionTableViewLayoutDelegateOperation operation) const override {
    return operation == QNCollectionTableViewLayoutDelegateOperation::SizeForItem;
  }
  platform::Size sizeForItemAtIndexPath(platform::CollectionView&, QNCollectionTableViewLayout&,
                                        const platform::IndexPath& path) override {
    return {0, 30.0 + 10.0 * double(path.item % 3)};
  }
};

struct Table {
  explicit Table(std::int64_t rows) {
    clip->setFlipped(true);
    clip->setFrame(platform::makeRect(0, 0, 800, 600));
    clip->setBounds(platform::makeRect(0, 0, 800, 600));
    clip->setDocumentView(view);
    data->counts.assign(kSections, rows / kSections);
    view->setDataSource(data);
    view->setDelegate(heights);
  }
  void layOutAnew() {
    view->setCollectionViewLayout(std::make_shared<QNCollectionTableViewLayout>());
    view->layoutIfNeeded();
  }

  std::shared_ptr<platform::ClipView> clip = std::make_shared<platform::ClipView>();
  std::shared_ptr<platform::CollectionView> view = std::make_shared<platform::CollectionView>();
  std::shared_ptr<Rows> data = std::make_shared<Rows>();
  std::shared_ptr<Heights> heights = std::make_shared<Heights>();
};

void BM_CollectionTableFirstLayout(benchmark::State& state) {
  Table table(state.range(0));
  for (auto _ : state) table.layOutAnew();
  state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_CollectionTableFirstLayout)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_CollectionTableScrollToMiddle(benchmark::State& state) {
  Table table(state.range(0));
  table.layOutAnew();
  const double middle = table.view->frame().size.height / 2;
  bool down = false;
  std::size_t shown = 0;
  for (auto _ : state) {
    // Two places a screen apart, so every iteration scrolls.
    table.view->scrollPoint({0, middle + (down ? 600 : 0)});
    down = !down;
    shown = table.view->layoutAttributesForVisibleElements().size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["elements"] = double(shown);
}
BENCHMARK(BM_CollectionTableScrollToMiddle)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

void BM_CollectionTableBatchInsert100(benchmark::State& state) {
  Table table(100'000);
  table.layOutAnew();
  for (auto _ : state) {
    // 100 rows spread over the middle section; the table grows by 100 rows
    // per iteration, which the timing does not feel.
    platform::IndexPathSet inserted;
    for (std::int64_t i = 0; i < 100; ++i)
      inserted.insert(platform::IndexPath::forItem(i * 10, 50));
    table.data->counts[50] += 100;
    table.view->performBatchUpdates([&] { table.view->insertItemsAtIndexPaths(inserted); });
  }
}
BENCHMARK(BM_CollectionTableBatchInsert100)->Unit(benchmark::kMillisecond);

void BM_CollectionTableReload(benchmark::State& state) {
  Table table(100'000);
  table.layOutAnew();
  for (auto _ : state) {
    table.view->reloadData();
    table.view->layoutIfNeeded();
  }
}
BENCHMARK(BM_CollectionTableReload)->Unit(benchmark::kMillisecond);

}  // namespace
