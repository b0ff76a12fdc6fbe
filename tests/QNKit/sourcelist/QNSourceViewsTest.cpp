// The source views: the hover flag of a source object view driven through
// the event queue (leaving an element's area while still over the control
// keeps it), tracking areas for the visible source cells of a table and an
// outline (with column -1 for group rows; other areas left alone; plain
// tables untouched), hover redraw of the cell under the mouse, row
// backgrounds through the callback in each view's passes, the header-row
// callback, the outline's group items, the split group view, and each view
// read from a window's archive.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QNKit/sourcelist/QNSourceObjectView.h"
#include "QNKit/sourcelist/QNSourceTableView.h"
#include "QNKit/sourcelist/QNSourceViewCategory.h"
#include "QNKit/sourcelist/QNSplitGroupView.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/ViewArchives.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/sourcelist/SourceListTestSupport.h"

namespace source_views_test {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;

// Visibility 0 shows the element without a hover. In these tests the badge is what gives a cell a
// tracking area.
std::shared_ptr<QNSourceObjectCellElement> hoverBadge(std::string text) {
  return QNSourceObjectCellElement::elementWithType(QNSourceObjectCellElementTypeHoverBadge, 2, 0,
                                                    0, nullptr, std::move(text));
}

// One view in a key window, with an element shown only on hover and a hover badge, so both reasons
// for a tracking area are present. The mouse starts away from the view, and the hover flag is
// therefore off at the start of each test.
class SourceObjectViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 400, 200));
    window->makeKeyAndOrderFront();
    view = std::make_shared<QNSourceObjectView>(makeRect(10, 10, 300, 24));
    window->contentView()->addSubview(view);
    driver = std::make_unique<platform::testing::EventDriver>(window);
    auto cell = view->sourceObjectCell();
    cell->setStringValue("Downloads");
    // Lets the hidden element keep its room. Otherwise it would have neither rect nor area until
    // the mouse was already over the cell.
    cell->setIgnoreInvisibleElements(false);
    cell->setElements({QNSourceObjectCellElement::elementWithType(
                           0, 2, 0, QNSourceObjectCellElementVisibilityOnHover, nullptr, "4"),
                       hoverBadge("new")});
    // The view ends at x = 310 and y = 34 in the window, so this point is outside it in both
    // directions.
    moveTo({395, 190});
  }
  // Takes window coordinates, unlike the points the tests work out in the view; those go through
  // inWindow() first.
  void moveTo(platform::Point inWindow) {
    driver->moveMouse(nullptr, inWindow);
    driver->dispatch();
  }
  platform::Point inWindow(platform::Point inView) const {
    return view->convertPointToView(inView, nullptr);
  }
  // Worked out from the view's present bounds, so the rects match the areas as long as neither the
  // elements nor the size change in between.
  std::vector<Rect> rects() {
    return source_list_testing::elementRectsOf(*view->sourceObjectCell(), *view, view->bounds());
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNSourceObjectView> view;
  std::unique_ptr<platform::testing::EventDriver> driver;
};

TEST_F(SourceObjectViewTest, TheHoverFlagStaysWhileTheMouseIsOverTheControl) {
  EXPECT_FALSE(view->mouseCurrentlyHovering());
  // Areas: the whole cell (for the element shown on hover), and each element.
  std::size_t sourceAreas = 0;
  for (const auto& area : view->trackingAreas()) {
    // The test for a source area gives a bool, which adds 1 for each match; other areas of the
    // view do not count.
    sourceAreas += QNSourceViewCategory::isSourceTrackingArea(*area, *view);
  }
  // One area for the whole cell and one for each of the two elements.
  EXPECT_EQ(sourceAreas, 3u);
  const auto elementRects = rects();
  ASSERT_EQ(elementRects.size(), 2u);
  const Rect badge = elementRects[1];

  // x = 20 is at the left over the title, far from the elements at the right edge, so only the
  // cell's own area is entered.
  moveTo(inWindow({20, 12}));  // into the cell
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  moveTo(inWindow({platform::midX(badge), platform::midY(badge)}));  // into an element
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  // This sends an exit for the element's area. Clearing the flag at any exit would fail here,
  // because the mouse is still inside the cell's area.
  moveTo(inWindow({20, 12}));  // out of the element, still over the control
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  moveTo({395, 190});  // away
  EXPECT_FALSE(view->mouseCurrentlyHovering());
}

TEST_F(SourceObjectViewTest, ARebuildStartsFromWhereTheMouseIs) {
  moveTo(inWindow({20, 12}));
  ASSERT_TRUE(view->mouseCurrentlyHovering());
  // Rebuilt with the mouse inside: the cell's area counts as entered, so the
  // next move out clears the flag once.
  window->invalidateTrackingAreas();
  // A small move that crosses no edge, so no entered event is needed for the flag to stay on after
  // the rebuild.
  moveTo(inWindow({22, 12}));
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  // If the rebuild had counted the areas entered before it as well, one exit would not be enough
  // to clear the flag.
  moveTo({395, 190});
  EXPECT_FALSE(view->mouseCurrentlyHovering());
  // Events of areas that are not the source machinery's go to the superclass.
  auto area = std::make_shared<platform::TrackingArea>(
      makeRect(0, 0, 10, 10), platform::kTrackingMouseEnteredAndExited, view, platform::Value());
  const auto event =
      platform::UIEvent::enterExitEventWithType(platform::kUIEventTypeMouseEntered, {0, 0}, 0, 0,
                                                window->windowNumber(), area, platform::Value());
  // True means the event was not handled here and is left to the superclass. The area has no user
  // info of the source kind, so the flag must not change either.
  EXPECT_TRUE(view->sourceMouseEntered(*event));
  EXPECT_FALSE(view->mouseCurrentlyHovering());
}

// A table of source cells that keeps the rects it was asked to redraw.
class RecordingSourceTable : public QNSourceTableView {
 public:
  using QNSourceTableView::QNSourceTableView;
  // The rect is noted first and then passed on, so the table still redraws as it would without the
  // recording.
  void setNeedsDisplayInRect(const Rect& rect) override {
    redrawn.push_back(rect);
    QNSourceTableView::setNeedsDisplayInRect(rect);
  }
  std::vector<Rect> redrawn;
};

// Serves as data source and delegate of a table. Only the rows in groups are group rows, and those
// are drawn by the shared header cell; the other rows use their column's data cell.
class Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation op) const override {
    // All data source operations are answered except storing a value, since these rows cannot be
    // edited.
    return op != platform::TableViewDataSourceOperation::SetObjectValue;
  }
  std::int64_t numberOfRowsInTableView(platform::TableView&) override { return count; }
  platform::Value tableViewObjectValueForTableColumnRow(platform::TableView&,
                                                        platform::TableColumn*,
                                                        std::int64_t row) override {
    return platform::Value("Row " + std::to_string(row));
  }
  bool respondsToTableViewDelegateOperation(
      platform::TableViewDelegateOperation op) const override {
    return op == platform::TableViewDelegateOperation::IsGroupRow ||
           op == platform::TableViewDelegateOperation::DataCellForTableColumnRow;
  }
  bool tableViewIsGroupRow(platform::TableView&, std::int64_t row) override {
    return groups.contains(row);
  }
  std::shared_ptr<platform::Cell> tableViewDataCellForTableColumnRow(platform::TableView&,
                                                                     platform::TableColumn* column,
                                                                     std::int64_t) override {
    // A call without a column asks for the cell that spans the whole row, as in a group row.
    // Returning null for a real column leaves the choice to that column's data cell.
    return column ? nullptr : header;
  }

  // 200 rows of 20 points fill the 4000-point table of the fixture. A test with another table sets
  // its own count.
  std::int64_t count = 200;
  std::set<std::int64_t> groups;
  std::shared_ptr<QNSourceObjectCell> header = std::make_shared<QNSourceObjectCell>();
};

// A table of 200 rows in a scroll view 100 points high, so five rows of 20 show at a time. Column
// and header cells each have one hover badge, which gives one tracking area for each visible row.
class SourceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    scroll = std::make_shared<platform::ScrollView>(makeRect(0, 0, 300, 100));
    window->contentView()->addSubview(scroll);
    table = std::make_shared<RecordingSourceTable>(makeRect(0, 0, 285, 200 * 20));
    table->setRowHeight(20);
    auto column = std::make_shared<platform::TableColumn>("name");
    column->setWidth(285);
    cell = std::make_shared<QNSourceObjectCell>();
    cell->setElements({hoverBadge("9")});
    column->setDataCell(cell);
    table->addTableColumn(column);
    // Group rows are drawn by this cell, so it needs a badge of its own to get an area.
    rows->header->setElements({hoverBadge("G")});
    table->setDataSource(rows);
    table->setDelegate(rows);
    // The table is put in the scroll view only after its rows, column and cells are set, so the
    // visible part is that of a complete table.
    scroll->setDocumentView(table);
    driver = std::make_unique<platform::testing::EventDriver>(window);
  }
  // Turns the source areas into pairs of row and column, in the order the table holds them. Areas
  // of other owners are skipped, so a foreign area cannot upset the counts.
  std::vector<std::pair<std::int64_t, std::int64_t>> sourceAreaCells() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;
    for (const auto& area : table->trackingAreas()) {
      std::int64_t row = 0, column = 0;
      if (QNSourceViewCategory::isSourceTrackingArea(*area, *table) &&
          QNSourceViewCategory::rowAndColumnOfUserInfo(area->userInfo(), &row, &column)) {
        cells.push_back({row, column});
      }
    }
    return cells;
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ScrollView> scroll;
  std::shared_ptr<RecordingSourceTable> table;
  std::shared_ptr<QNSourceObjectCell> cell;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::unique_ptr<platform::testing::EventDriver> driver;
};

TEST_F(SourceTableTest, OnlyVisibleSourceCellsGetAreasAndOthersAreasSurvive) {
  rows->groups = {196};
  auto foreign = std::make_shared<platform::TrackingArea>(
      makeRect(0, 0, 5, 5), platform::kTrackingMouseEnteredAndExited, table, platform::Value());
  // Added before the first update, which is why it is still the first in the list at the end.
  table->addTrackingArea(foreign);
  table->updateTrackingAreas();
  // Scrolled to the top of the (unflipped) clip view's range: the last rows show.
  const auto visible = table->rowsInRect(table->visibleRect());
  // The 100 visible points hold five rows of 20, so with 200 rows these are 195 to 199 and include
  // group row 196.
  ASSERT_EQ(visible.length, 5u);
  const auto cells = sourceAreaCells();
  ASSERT_EQ(cells.size(), 5u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto row = static_cast<std::int64_t>(visible.location + i);
    // A group row is drawn by one cell across all columns and so has no column index; −1 stands
    // for that.
    EXPECT_EQ(cells[i], (std::pair<std::int64_t, std::int64_t>{row, row == 196 ? -1 : 0}));
  }
  // A second update replaces them and leaves the foreign area alone.
  table->updateTrackingAreas();
  // Still 5 and not 10: the old source areas are removed before the new ones are added.
  EXPECT_EQ(sourceAreaCells().size(), 5u);
  EXPECT_EQ(table->trackingAreas().front(), foreign);

  // A table of ordinary cells gets no areas.
  table->tableColumns()[0]->setDataCell(std::make_shared<platform::TextFieldCell>());
  // The header cell is a source cell too, so a group row would still get an area after the
  // column's cell is changed.
  rows->groups.clear();
  table->updateTrackingAreas();
  EXPECT_TRUE(sourceAreaCells().empty());
}

// Moves the mouse onto a badge and off it again within the same row. Both crossings must redraw
// the frame of the whole cell, not only the badge, because the look of the cell depends on the
// hover.
TEST_F(SourceTableTest, TheMouseOverACellsAreaRedrawsThatCell) {
  table->scrollPoint({0, 100});
  // The rows shown have changed, so the areas are built again before the mouse moves; otherwise
  // the row could have none.
  window->invalidateTrackingAreas();
  const auto visible = table->rowsInRect(table->visibleRect());
  // The second visible row is used, since the first could be cut off at the top.
  const std::int64_t row = static_cast<std::int64_t>(visible.location) + 1;
  // The badge's area in that row.
  const Rect badge =
      source_list_testing::elementRectsOf(*cell, *table, table->frameOfCellAtColumnRow(0, row))
          .at(0);
  // Scrolling asks for redraws of its own, which must not count as an answer to the mouse.
  table->redrawn.clear();
  driver->moveMouse(table.get(), {platform::midX(badge), platform::midY(badge)});
  driver->dispatch();
  ASSERT_FALSE(table->redrawn.empty());
  // Only the last rect is compared; the table may ask for others before it.
  EXPECT_EQ(table->redrawn.back(), table->frameOfCellAtColumnRow(0, row));
  table->redrawn.clear();
  // x = 5 is at the left end of the same row, outside the badge, so this is an exit from its area
  // without a change of row.
  driver->moveMouse(table.get(), {5, platform::midY(badge)});
  driver->dispatch();
  ASSERT_FALSE(table->redrawn.empty());
  EXPECT_EQ(table->redrawn.back(), table->frameOfCellAtColumnRow(0, row));
}

// What one call of the background callback was given, kept so that the calls can be checked after
// the drawing pass.
struct BlockCall {
  std::uint64_t row;
  bool selected;
  QNThemeUIState state;
};

// Calls the background and selection passes one at a time to see which of them runs the callback.
// No window is involved, so the state has to contain the inactive bit.
TEST(SourceBackgroundTest, TheTableRunsItsCallbackInTheSelectionPassOnly) {
  auto table = std::make_shared<QNSourceTableView>(makeRect(0, 0, 200, 60));
  auto rows = std::make_shared<Rows>();
  // Three rows of 20 points fill the table's height of 60 exactly.
  rows->count = 3;
  auto column = std::make_shared<platform::TableColumn>("name");
  column->setWidth(200);
  table->addTableColumn(column);
  table->setRowHeight(20);
  table->setDataSource(rows);
  table->selectRow(1);
  std::vector<BlockCall> calls;
  table->setBackgroundDrawingBlock([&](platform::TableView&, const Rect& rect, std::uint64_t row,
                                       bool selected, QNThemeUIState state) {
    // Row n has to start at 20 × n: the callback gets the row's own rect, not one cut to the clip.
    EXPECT_EQ(rect.origin.y, 20.0 * static_cast<double>(row));
    calls.push_back({row, selected, state});
  });
  platform::testing::DrawingCanvas canvas({200, 60}, 1, true);
  table->drawBackgroundInClipRect(table->bounds());
  // Background drawing must leave the callback alone; otherwise a row would be painted twice in
  // one redraw.
  EXPECT_TRUE(calls.empty());
  // The clip runs from y = 10 to 40. It cuts through row 0 and ends where row 2 begins, so row 2
  // is not called.
  table->highlightSelectionInClipRect(makeRect(0, 10, 200, 30));  // rows 0 and 1
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].row, 0u);
  EXPECT_FALSE(calls[0].selected);
  EXPECT_TRUE(calls[1].selected);
  EXPECT_TRUE(calls[1].state & QNThemeUIStateInactive);  // no window
  // Clipped to the clip rect around the calls.
  const auto clips = canvas.opsOfKind(DrawingOpKind::ClipRect);
  // A single clip for the whole pass, not one for each row.
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].rect, makeRect(0, 10, 200, 30));
  // Without a callback, the platform's selection: one fill for the selected row.
  table->setBackgroundDrawingBlock(nullptr);
  canvas.recorder().clear();
  table->highlightSelectionInClipRect(table->bounds());
  // Row 1 is the selected one and starts at 20. The rows that are not selected get no fill.
  EXPECT_EQ(canvas.filledRects(), (std::vector<Rect>{makeRect(0, 20, 200, 20)}));
  // Plain tables have no callback.
  platform::TableView plain;
  // Asking a table that is no source table is allowed and gives an empty callback.
  EXPECT_FALSE(QNSourceViewCategory::sourceBackgroundDrawingBlock(plain));
}

// A two-level outline: a group item "places" over "home" and "work".
class Places : public platform::OutlineViewDataSource, public platform::OutlineViewDelegate {
 public:
  bool respondsToOutlineViewDataSourceOperation(
      platform::OutlineViewDataSourceOperation) const override {
    // Each operation is answered with yes, so the outline relies on the three methods below.
    return true;
  }
  std::int64_t outlineViewNumberOfChildrenOfItem(platform::OutlineView&,
                                                 const platform::Value& item) override {
    // No item means the top level, which has \"places\" and \"tags\". \"tags\" can be expanded but
    // has no children.
    return item.isNone() ? 2 : item == platform::Value("places") ? 2 : 0;
  }
  platform::Value outlineViewChildOfItem(platform::OutlineView&, std::int64_t index,
                                         const platform::Value& item) override {
    if (item.isNone()) return platform::Value(index == 0 ? "places" : "tags");
    return platform::Value(index == 0 ? "home" : "work");
  }
  bool outlineViewIsItemExpandable(platform::OutlineView&, const platform::Value& item) override {
    return item == platform::Value("places") || item == platform::Value("tags");
  }
  bool respondsToOutlineViewDelegateOperation(
      platform::OutlineViewDelegateOperation op) const override {
    // Read at each question, so a test can withdraw the group answer in the middle without setting
    // the delegate again.
    return answersGroups && op == platform::OutlineViewDelegateOperation::IsGroupItem;
  }
  bool outlineViewIsGroupItem(platform::OutlineView&, const platform::Value& item) override {
    return item == platform::Value("places");
  }
  bool answersGroups = true;
};

// Nothing is expanded, so the outline shows two rows: \"places\" at 0 and \"tags\" at 1. The test
// first compares their triangles and then counts the callback's calls in a full drawing.
TEST(SourceOutlineTest, GroupItemsHaveNoTriangleAndTheCallbackRunsInBothPasses) {
  auto outline = std::make_shared<QNSourceOutlineView>(makeRect(0, 0, 200, 80));
  auto column = std::make_shared<platform::TableColumn>("name");
  column->setWidth(200);
  outline->addTableColumn(column);
  auto places = std::make_shared<Places>();
  outline->setDataSource(places);
  outline->setDelegate(places);
  EXPECT_EQ(outline->indentationPerLevel(), 18);
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(0), Rect{});  // the group item
  // \"tags\" is expandable and not a group item, so it has a triangle, as wide as one indentation
  // level of 18.
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(1), makeRect(0, 18, 18, 18));
  places->answersGroups = false;  // no answer: not a group item
  // Row 0 now has a triangle as well, without a reload, so the delegate is asked again for each
  // frame.
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(0), makeRect(0, 0, 18, 18));

  int calls = 0;
  outline->setBackgroundDrawingBlock(
      [&](platform::TableView&, const Rect&, std::uint64_t, bool, QNThemeUIState) { ++calls; });
  platform::testing::DrawingCanvas canvas({200, 80}, 1, true);
  // Drawing the whole view runs the background pass and the selection pass. The callback runs in
  // both, unlike in the table, which gives 2 × 2 = 4 calls.
  outline->drawRect(outline->bounds());
  EXPECT_EQ(calls, 4);  // two rows, two passes
}

// A header draws its bottom line itself, and its top line only when the row above is not a header.
// Two neighbours then share one line in place of a double one. An inactive window removes the fill
// but keeps the lines.
TEST(HeaderRowBlockTest, NeighbouringHeadersShareALineAndInactiveOnesHaveNoFill) {
  platform::TableView table(makeRect(0, 0, 200, 100));
  const std::set<std::uint64_t> headers = {0, 1, 3};
  // The detection callback is also asked about the row above, so it has to answer for rows other
  // than the one being drawn. It refers to the set, which must live as long as the block is used.
  auto block = QNSourceViewCategory::headerRowDrawingBlockWithDetectionBlock(
      [&](platform::TableView&, const Rect&, std::uint64_t row, bool, QNThemeUIState) {
        return headers.contains(row);
      });
  struct Case {
    std::uint64_t row;
    QNThemeUIState state;
    std::vector<Rect> fills;
  };
  // The same rect serves every case, whatever its row, so only the row number and the state can
  // change the result.
  const Rect rect = makeRect(0, 20, 200, 20);
  // The lines are 1 point high and lie inside the row: the lower one is at 20 + 20 − 1 = 39.
  const Rect fill = rect, top = makeRect(0, 20, 200, 1), bottom = makeRect(0, 39, 200, 1);
  // The fills are listed in drawing order, the background first, since it would cover lines drawn
  // before it. Row 3 gets a top line because row 2 is not a header.
  const Case cases[] = {
      {0, QNThemeUIStateNormal, {fill, bottom}},  // row 0 counts as after a header
      {1, QNThemeUIStateNormal, {fill, bottom}},  // the line above is row 0's
      {3, QNThemeUIStateNormal, {fill, top, bottom}},
      {3, QNThemeUIStateNormal | QNThemeUIStateInactive, {top, bottom}},
  };
  for (const Case& c : cases) {
    platform::testing::DrawingCanvas canvas({200, 100}, 1, true);
    block(table, rect, c.row, false, c.state);
    EXPECT_EQ(canvas.filledRects(), c.fills) << c.row << "/" << c.state;
  }
  // Other rows get the theme's source background.
  platform::testing::DrawingCanvas canvas({200, 100}, 1, true);
  // Row 2 is not in the set, so the block goes past the header drawing.
  block(table, rect, 2, false, QNThemeUIStateNormal);
  const auto filled = canvas.opsOfKind(DrawingOpKind::FillRect);
  ASSERT_FALSE(filled.empty());
  EXPECT_NEAR(filled[0].color[0], 0.8712, 1e-4);
}

// The width of 201 is chosen to leave two halves of 100 beside a divider of 1 point. Both subviews
// start at x = 0, so a correct position can only come from the split view's own layout.
TEST(SplitGroupViewTest, TheThicknessCanBeSetAndTheColourIsTheThemes) {
  auto split = std::make_shared<QNSplitGroupView>(makeRect(0, 0, 201, 100));
  split->setVertical(true);
  split->addSubview(std::make_shared<platform::View>(makeRect(0, 0, 100, 100)));
  split->addSubview(std::make_shared<platform::View>(makeRect(0, 0, 100, 100)));
  // −1 means that no thickness has been set, and the divider then has the default of 9.
  EXPECT_EQ(split->splitDividerThickness(), -1);
  EXPECT_EQ(split->dividerThickness(), 9);
  split->setSplitDividerThickness(1);
  EXPECT_EQ(split->dividerThickness(), 1);
  // The first view takes 0 to 100 and the divider 1 point, so the second starts at 101. No layout
  // is asked for here; setting the thickness has to bring it about.
  EXPECT_EQ(split->subviews()[1]->frame(), makeRect(101, 0, 100, 100));  // laid out again
  EXPECT_NEAR(split->dividerColor()->whiteComponent(), 0.6, 1e-6);
  platform::testing::DrawingCanvas canvas({201, 100}, 1, true);
  split->drawRect(split->bounds());
  // The divider fills the single column at x = 100 between the two views, over the full height.
  EXPECT_EQ(canvas.filledRects(), (std::vector<Rect>{makeRect(100, 0, 1, 100)}));
  split->setSplitDividerThickness(-1);
  // Setting −1 brings back the default; it is not used as a thickness.
  EXPECT_EQ(split->dividerThickness(), 9);
}

// Each source view read from a window's archive has its record's frame and
// the set-up of one made in code; a malformed frame makes none.
TEST(SourceViewsCodingTest, ArchivedViewsAreSetUpAsInCode) {
  // Registration comes first, because the records below name their class by a string that has to
  // be known when they are read.
  QNSourceObjectView::registerArchiveClass();
  QNSourceTableView::registerArchiveClass();
  QNSourceOutlineView::registerArchiveClass();
  QNSplitGroupView::registerArchiveClass();
  // Origin and size as text. One valid frame is used for all the classes, and the loop at the end
  // uses two damaged forms of it.
  const std::string frame = "{{10, 20}, {300, 24}}";
  using platform::testing::unarchivedViewRecord;

  // The record is read as a general view, so the cast also checks that the class named in it was
  // the one made.
  auto control = std::dynamic_pointer_cast<QNSourceObjectView>(
      unarchivedViewRecord("QNSourceObjectView", frame));
  ASSERT_TRUE(control);
  EXPECT_EQ(control->frame(), makeRect(10, 20, 300, 24));
  // The archive gives only a class and a frame, so the cell and its settings must come from the
  // view's own set-up.
  const auto cell = control->sourceObjectCell();
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->isEditable());
  EXPECT_FALSE(cell->isBordered());
  EXPECT_FALSE(cell->isBezeled());
  EXPECT_EQ(cell->title(), "");
  EXPECT_FALSE(control->mouseCurrentlyHovering());

  auto table = std::dynamic_pointer_cast<QNSourceTableView>(
      unarchivedViewRecord("QNSourceTableView", frame));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->frame(), makeRect(10, 20, 300, 24));

  auto outline = std::dynamic_pointer_cast<QNSourceOutlineView>(
      unarchivedViewRecord("QNSourceOutlineView", frame));
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->frame(), makeRect(10, 20, 300, 24));
  // The same 18 as for an outline made in code, so reading from an archive does not skip this
  // setting.
  EXPECT_EQ(outline->indentationPerLevel(), 18);

  auto split =
      std::dynamic_pointer_cast<QNSplitGroupView>(unarchivedViewRecord("QNSplitGroupView", frame));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->frame(), makeRect(10, 20, 300, 24));
  // Still the mark for \"not set\", which is why the thickness below is the default 9.
  EXPECT_EQ(split->splitDividerThickness(), -1);
  EXPECT_EQ(split->dividerThickness(), 9);

  for (const char* name :
       {"QNSourceObjectView", "QNSourceTableView", "QNSourceOutlineView", "QNSplitGroupView"}) {
    // One frame lacks its height and the other has a negative width. Either must give no view at
    // all instead of one with a made-up size, and the name in the message tells which class
    // failed.
    EXPECT_FALSE(unarchivedViewRecord(name, "{{10, 20}, {300}}")) << name;
    EXPECT_FALSE(unarchivedViewRecord(name, "{{10, 20}, {-3, 24}}")) << name;
  }
}

}  // namespace source_views_test
