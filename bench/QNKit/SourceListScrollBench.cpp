// A source list scrolled end to end: each iteration is one frame, the clip
// view moved a page further down (back to the top after the end) and the
// scroll view drawn at backing scale 2. Rows are source-list cells with a
// title and a count badge. Two row counts show that a frame does not grow
// with the list (only the visible rows are prepared: "prepared/frame").
//
// The peer is the same table of plain text cells (BM_PlainListScrollFrame),
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "QNKit/sourcelist/QNSourceObjectCellElement.h"
#include "QNKit/sourcelist/QNSourceTableView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextFieldCell.h"

namespace {

constexpr double kRowHeight = 20;
constexpr platform::Size kVisible{300, 400};

class Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  explicit Rows(std::int64_t count) : count_(count) {}
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation op) const override {
    return op != platform::TableViewDataSourceOperation::SetObjectValue;
  }
  std::int64_t numberOfRowsInTableView(platform::TableView&) override { return count_; }
  platform::Value tableViewObjectValueForTableColumnRow(platform::TableView&,
                                                        platform::TableColumn*,
                                                        std::int64_t row) override {
    return platform::Value("Mailbox " + std::to_string(row));
  }
  bool respondsToTableViewDelegateOperation(
      platform::TableViewDelegateOperation op) const override {
    return op == platform::TableViewDelegateOperation::WillDisplayCell;
  }
  void tableViewWillDisplayCellForTableColumnRow(platform::TableView&, platform::Cell& cell,
                                                 platform::TableColumn*,
                                                 std::int64_t row) override {
    ++prepared;
    if (auto* source = dynamic_cast<QNSourceObjectCell*>(&cell)) {
      badge->setText(std::to_string(row % 1000));
      source->setElements({badge});
    }
  }

  std::int64_t prepared = 0;

 private:
  std::int64_t count_;
  std::shared_ptr<QNSourceObjectCellElement> badge = QNSourceObjectCellElement::elementWithType(
      QNSourceObjectCellElementTypeBadge, 2, 0, 0, nullptr, "");
};

struct List {
  List(std::int64_t rows, bool sourceCells) : data(std::make_shared<Rows>(rows)) {
    auto column = std::make_shared<platform::TableColumn>("name");
    column->setWidth(kVisible.width);
    if (sourceCells) {
      column->setDataCell(std::make_shared<QNSourceObjectCell>());
    } else {
      column->setDataCell(std::make_shared<platform::TextFieldCell>());
    }
    table->addTableColumn(column);
    table->setRowHeight(kRowHeight);
    table->setDataSource(data);
    table->setDelegate(data);
    table->setFrame({{0, 0}, {kVisible.width, table->totalHeightOfRows()}});
    table->setBackgroundDrawingBlock([](platform::TableView&, const platform::Rect& rect,
                                        std::uint64_t row, bool selected, QNThemeUIState state) {
      QNTheme::sharedTheme()->drawSourceViewBackgroundInRect(rect, row, selected, state);
    });
    table->selectRow(rows / 2);
    scroll->setHasVerticalScroller(false);
    scroll->setDocumentView(table);
  }
  // The next page down, or the top after the end.
  void scrollOnePage() {
    y += kVisible.height;
    if (y + kVisible.height > table->frame().size.height) y = 0;
    scroll->contentView()->scrollToPoint({0, y});
  }
  void drawFrame() {
    auto context = platform::GraphicsContext::bitmapContext(kVisible, 2, false);
    scroll->displayInContext(*context);
    benchmark::DoNotOptimize(context);
  }

  std::shared_ptr<platform::ScrollView> scroll =
      std::make_shared<platform::ScrollView>(platform::Rect{{0, 0}, kVisible});
  std::shared_ptr<QNSourceTableView> table = std::make_shared<QNSourceTableView>();
  std::shared_ptr<Rows> data;
  double y = 0;
};

void runFrames(benchmark::State& state, bool sourceCells) {
  List list(state.range(0), sourceCells);
  list.data->prepared = 0;
  for (auto _ : state) {
    list.scrollOnePage();
    list.drawFrame();
  }
  state.counters["rows"] = double(state.range(0));
  state.counters["prepared/frame"] =
      double(list.data->prepared) / double(std::max<std::int64_t>(1, state.iterations()));
}

void BM_SourceListScrollFrame(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_SourceListScrollFrame)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainListScrollFrame(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_PlainListScrollFrame)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
