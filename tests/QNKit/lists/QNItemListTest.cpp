// The item list: rows and separators, picks by press and by Return (each
// reported as the popover closes too), edit mode with its checkboxes, the
// popover's size, images loaded in the background behind a dashed
// placeholder, updates posted from another thread, and the pop-up button.
#include "QNKit/lists/QNItemListViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QNKit/controls/QNBlockView.h"
#include "QNKit/lists/QNItemListOutlineView.h"
#include "QNKit/lists/QNItemListPopUpView.h"
#include "QNKit/lists/QNItemListTableRowView.h"
#include "platform/graphics/Image.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableCellView.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace qn_item_list_test {

using platform::makeRect;
using platform::Value;
using Item = QNItemListDataSource::Item;

// Four rows: Alpha, a separator, Beta (with the child "Beta one"), Gamma.
// Only "Gamma" has an image; it loads in the background unless `sync`.
class Source : public QNItemListDataSource {
 public:
  using QNItemListDataSource::imageForItem;
  // The list asks for the top level with a none item and for the children of a row with that row's
  // item. Beta alone has a child; the other rows get an empty list and are leaves. Because roots
  // is read on every call, a test can push to it and the next reload sees the change.
  std::vector<Item> childrenOfItem(const Item& item, unsigned) override {
    if (item.isNone()) return roots;
    if (item == Value("Beta")) return {Value("Beta one")};
    return {};
  }
  std::string titleForItem(const Item& item) override { return item.stringIfString().value_or(""); }
  // The requested size is ignored and Gamma's 64 by 64 image is handed out as it is, so a smaller
  // image in a cell shows that the list did the scaling.
  std::shared_ptr<platform::Image> imageForItem(const Item& item, platform::Size) override {
    return item == Value("Gamma") ? gamma : nullptr;
  }
  bool asyncRequestImageForItem(const Item&, platform::Size) override { return !sync; }
  // The disabled flag is written for Gamma alone and left untouched for the rest, so the caller
  // has to initialise it. Looking up an item not yet in the map inserts it with state 0, which is
  // why unticked items need no setup.
  std::int64_t stateForItem(const Item& item, bool* disabled) override {
    if (item == Value("Gamma")) *disabled = true;
    return states[item.stringIfString().value_or("")];
  }
  void setState(std::int64_t state, const Item& item) override {
    states[item.stringIfString().value_or("")] = state;
  }

  std::vector<Item> roots = {Value("Alpha"), Value(kQNItemListSeperatorItem), Value("Beta"),
                             Value("Gamma")};
  std::shared_ptr<platform::Image> gamma =
      std::make_shared<platform::Image>(platform::Size{64, 64});
  // Read when the list asks for an image, so a test that changes it has to reload the outline
  // afterwards.
  bool sync = true;
  std::map<std::string, std::int64_t> states;
};

// One call of the result handler: closed is false for the pick itself and true for the report made
// as the popover closes. The defaulted comparison lets tests check whole sequences, including
// their order.
struct Report {
  std::string item;
  bool closed;
  bool operator==(const Report&) const = default;
};

class QNItemListTest : public ::testing::Test {
 protected:
  // The source and the handler are attached before the view is first asked for, so the outline has
  // its four rows even in tests that never show the popover.
  void SetUp() override {
    window = platform::Window::make(makeRect(0, 0, 500, 400));
    window->makeKeyAndOrderFront();
    anchor = std::make_shared<platform::View>(makeRect(20, 300, 120, 24));
    window->contentView()->addSubview(anchor);
    controller = std::make_shared<QNItemListViewController>();
    controller->setDataSource(source);
    // An item that holds no string is recorded as "?", which keeps it apart from the titles the
    // tests expect.
    controller->setResultHandler([this](QNItemListViewController&, const Item& item, bool closed) {
      reports.push_back({item.stringIfString().value_or("?"), closed});
    });
    controller->view();
  }
  // Popover state reset here is shared by the whole process, so one test's popover must not carry
  // over into the next.
  void TearDown() override { platform::Popover::resetForTesting(); }

  QNItemListOutlineView& outline() { return *controller->itemOutlineView(); }
  // Shown without animation, so the popover window is up at once and gone at once on close, and
  // tests need not run the clock.
  void show() {
    controller->showRelativeToRect(anchor->bounds(), anchor, platform::RectEdge::MinY, false);
  }
  // The point is in the outline's own coordinates, so it has to be passed to the event driver
  // together with the outline.
  platform::Point centreOfRow(std::int64_t row) {
    const auto r = outline().rectOfRow(row);
    return {platform::midX(r), platform::midY(r)};
  }
  // The characters are a carriage return whatever the code, so two events made here differ by type
  // and key code alone. That is what makes the "a" case in the Return test meaningful: it must be
  // turned down by its code.
  platform::UIEvent key(platform::UIEventType type, std::uint16_t code) {
    return *platform::UIEvent::keyEventWithType(type, {}, 0, 0, 0, "\r", "\r", false, code);
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::View> anchor;
  std::shared_ptr<Source> source = std::make_shared<Source>();
  std::shared_ptr<QNItemListViewController> controller;
  std::vector<Report> reports;
};

TEST_F(QNItemListTest, RowsAreItemsAndThinSeparatorsWithoutTriangles) {
  ASSERT_EQ(outline().numberOfRows(), 4);
  const double heights[] = {26, 7, 26, 26};
  for (std::int64_t row = 0; row < 4; ++row) {
    EXPECT_EQ(outline().rectOfRow(row).size.height, heights[row]) << row;
  }
  // No disclosure triangle: the nested item is reached by expanding it.
  EXPECT_TRUE(platform::isEmptyRect(outline().frameOfOutlineCellAtRow(2)));
  auto cell =
      std::dynamic_pointer_cast<platform::TableCellView>(outline().viewAtColumnRow(0, 2, true));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textField()->stringValue(), "Beta");
  EXPECT_FALSE(outline().viewAtColumnRow(1, 2, true));  // the edit column is hidden
  auto separator =
      std::dynamic_pointer_cast<QNItemListTableRowView>(outline().rowViewAtRow(1, true));
  ASSERT_TRUE(separator);
  EXPECT_EQ(separator->itemType(), QNItemListItemTypeSeparator);

  outline().expandItem(Value("Beta"));
  EXPECT_EQ(outline().numberOfRows(), 5);
  // Measured after the expansion but before the queue is drained. Were the height adjusted at
  // once, it would already include the new row and the later difference of 26 would not be found.
  const double before = controller->backgroundView()->frame().size.height;
  platform::testing::drainMainQueue();  // the delayed size adjustment
  EXPECT_EQ(controller->backgroundView()->frame().size.height, before + 26);
}

// The flag given to the first show: an animating popover fades its window in
// on the clock and out after it closed; one that does not is there at once
// and goes at once.
TEST_F(QNItemListTest, TheAnimatesFlagFadesThePopoverWindow) {
  for (bool animates : {true, false}) {
    SCOPED_TRACE(animates);
    controller->showRelativeToRect(anchor->bounds(), anchor, platform::RectEdge::MinY, animates);
    ASSERT_TRUE(controller->popover() && controller->popover()->isShown());
    EXPECT_EQ(controller->popover()->animates(), animates);
    // This local hides the fixture's window on purpose of scope and holds a reference to the
    // popover's window, so its visibility can still be read after the controller has dropped the
    // popover.
    auto window = controller->popover()->popoverWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alphaValue(), animates ? 0 : 1);
    // A tenth of a second falls inside the fade, so alpha lies strictly between 0 and 1; the
    // further second below takes it past the end.
    platform::testing::runMainFor(0.1);
    if (animates) {
      EXPECT_GT(window->alphaValue(), 0);
      EXPECT_LT(window->alphaValue(), 1);
    }
    platform::testing::runMainFor(1);
    EXPECT_EQ(window->alphaValue(), 1);

    controller->closePopup();
    EXPECT_FALSE(controller->popover());  // closed and dropped at once either way
    // With animation the window is still fading out here although the controller has already let
    // go of the popover; without it the window is gone.
    EXPECT_EQ(window->isVisible(), animates);
    platform::testing::runMainFor(1);
    EXPECT_FALSE(window->isVisible());
    // The list's view must have left the old window, since the same view is hosted again by the
    // popover of the next pass.
    EXPECT_FALSE(controller->view()->window());
  }
}

TEST_F(QNItemListTest, APressPicksAndTheClosingPopoverReportsItAgain) {
  show();
  ASSERT_TRUE(controller->popover() && controller->popover()->isShown());
  platform::testing::EventDriver driver(controller->popover()->popoverWindow());
  driver.press(&outline(), centreOfRow(1));  // a separator: nothing
  driver.dispatch();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(outline().selectedRow(), -1);
  driver.press(&outline(), centreOfRow(2));
  driver.dispatch();
  // One press gives two reports in this order: the pick with closed false, then the close it
  // causes with the same item and closed true.
  EXPECT_EQ(reports, (std::vector<Report>{{"Beta", false}, {"Beta", true}}));
  EXPECT_FALSE(controller->popover());  // dropped; the next show makes a new one
}

TEST_F(QNItemListTest, ReturnPicksOnceOnKeyUp) {
  // The expected count is 2 for a picking key, the pick plus the closing report, and 0 for a key
  // that leaves the popover open.
  struct Case {
    std::uint16_t code;
    std::size_t reports;
  } cases[] = {{QNItemListOutlineView::kReturnKeyCode, 2},
               {QNItemListOutlineView::kKeypadEnterKeyCode, 2},
               {0 /* "a" */, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The close at the end of the previous pass can add a report of its own, so the list is
    // emptied before counting again.
    reports.clear();
    show();
    // Gamma's checkbox is disabled in edit mode, yet the row can still be picked in pick mode.
    outline().selectRow(3);
    outline().keyDown(key(platform::kUIEventTypeKeyDown, c.code));
    // Key down must leave the popover open and report nothing; the pick waits for the key to come
    // up.
    EXPECT_TRUE(reports.empty());
    outline().keyUp(key(platform::kUIEventTypeKeyUp, c.code));
    EXPECT_EQ(reports.size(), c.reports);
    if (c.reports) {
      EXPECT_EQ(reports[0], (Report{"Gamma", false}));
    }
    // Needed for the "a" case, where the popover is still open. It comes after the count because
    // dismissing with a selected row makes a closing report.
    controller->closePopup();
  }
}

TEST_F(QNItemListTest, EditModeTicksItemsSelectsNothingAndEndsWithThePopover) {
  show();
  // Taken in pick mode, before the edit button is clicked, as the width to compare with.
  const double pickWidth = controller->popover()->contentSize().width;
  controller->editButton()->performClick(nullptr);
  EXPECT_EQ(controller->mode(), QNItemListModeEdit);
  EXPECT_GT(controller->popover()->contentSize().width, pickWidth);  // the checkbox column
  // Column 1 is the edit column, hidden in pick mode, and row 0 is Alpha.
  auto edit = outline().viewAtColumnRow(1, 0, true);
  ASSERT_TRUE(edit);
  std::shared_ptr<platform::Button> checkbox;
  for (const auto& subview : edit->subviews()) {
    if (auto button = std::dynamic_pointer_cast<platform::Button>(subview)) checkbox = button;
  }
  ASSERT_TRUE(checkbox);
  EXPECT_EQ(checkbox->tag(), 1);
  platform::testing::EventDriver driver(controller->popover()->popoverWindow());
  driver.click(checkbox.get(), {9, 9});
  // The click travels through the checkbox and the controller to the source's setState, which
  // moves Alpha from the implied 0 to 1.
  EXPECT_EQ(source->states["Alpha"], 1);
  // Gamma's checkbox is disabled by its source.
  auto gamma = outline().viewAtColumnRow(1, 3, true);
  for (const auto& subview : gamma->subviews()) {
    if (auto button = std::dynamic_pointer_cast<platform::Button>(subview)) {
      EXPECT_FALSE(button->isEnabled());
    }
  }

  driver.press(&outline(), centreOfRow(2));
  driver.dispatch();
  EXPECT_EQ(outline().selectedRow(), -1);
  auto row = std::dynamic_pointer_cast<QNItemListTableRowView>(outline().rowViewAtRow(2, true));
  row->setIsHovered(true);
  // Hover selection is checked after draining the main queue, so that a selection still waiting
  // there would be caught.
  platform::testing::drainMainQueue();
  EXPECT_EQ(outline().selectedRow(), -1);
  EXPECT_TRUE(reports.empty());

  controller->closePopup();
  EXPECT_EQ(controller->mode(), QNItemListModePick);
  // Neither the checkbox, the press, the hover nor the close has called the handler: leaving edit
  // mode by closing is not a dismissal over a selected row.
  EXPECT_TRUE(reports.empty());
}

TEST_F(QNItemListTest, HoverSelectsLikeAMenuButNeverASeparator) {
  show();
  auto row = [&](std::int64_t index) {
    return std::dynamic_pointer_cast<QNItemListTableRowView>(outline().rowViewAtRow(index, true));
  };
  row(2)->setIsHovered(true);
  platform::testing::drainMainQueue();
  EXPECT_EQ(outline().selectedRow(), 2);
  row(1)->setIsHovered(true);
  platform::testing::drainMainQueue();
  // Moving onto the separator keeps Beta selected instead of clearing the selection, so the close
  // below still has an item to report.
  EXPECT_EQ(outline().selectedRow(), 2);
  // Dismissed over the hovered row: only the closing report.
  controller->closePopup();
  EXPECT_EQ(reports, (std::vector<Report>{{"Beta", true}}));
}

TEST_F(QNItemListTest, ThePopoverIsNeverNarrowerThanTheMinimumAndFitsItsRows) {
  controller->setMinPopupWidth(400);
  EXPECT_EQ(controller->backgroundView()->frame().size.width, 400);
  // With the minimum at 0 the width comes from the content again, and the change takes effect
  // without showing the popover.
  controller->setMinPopupWidth(0);
  const auto size = controller->backgroundView()->frame().size;
  EXPECT_LT(size.width, 200);  // the longest title, not the column's first width
  EXPECT_GT(size.width, 40);
  // The chrome is the height around the scroll view. Taking it off again leaves the rows' share:
  // three items of 26 and one separator of 7, that is 85.
  const double chrome = size.height - controller->itemScrollView()->frame().size.height;
  EXPECT_EQ(size.height - chrome, 26 * 3 + 7);
}

TEST_F(QNItemListTest, AnImageLoadingInTheBackgroundShowsTheDashedPlaceholderFirst) {
  source->sync = false;
  outline().reloadData();
  // The cell is fetched anew on every call, so a reload between two calls cannot leave the test
  // looking at an old view. Null means the cell has no image view.
  auto imageOf = [&](std::int64_t row) -> std::shared_ptr<platform::Image> {
    auto cell = outline().viewAtColumnRow(0, row, true);
    for (const auto& subview : cell->subviews()) {
      if (auto view = std::dynamic_pointer_cast<platform::ImageView>(subview)) return view->image();
    }
    return nullptr;
  };
  // Read before the main loop runs, while Gamma's image has not yet been delivered.
  const auto placeholder = imageOf(3);
  ASSERT_TRUE(placeholder);
  // This compares pointers: Alpha, for which the source has no image, shows the very same
  // placeholder object as Gamma.
  EXPECT_EQ(imageOf(0), placeholder);  // one placeholder for the list
  EXPECT_EQ(placeholder->size(), (platform::Size{26, 26}));
  platform::testing::runMainUntilIdle();
  const auto loaded = imageOf(3);
  ASSERT_TRUE(loaded);
  // Placeholder and loaded image are both 26 by 26, so identity, not size, tells them apart.
  EXPECT_NE(loaded, placeholder);
  EXPECT_EQ(loaded->size(), (platform::Size{26, 26}));  // scaled to fit the row
}

TEST_F(QNItemListTest, AnUpdatePostedOnAnotherThreadReloadsOnTheMainThread) {
  source->roots.push_back(Value("Delta"));
  // The join guarantees that the update has been posted before the next check. A count of 4 there
  // then means that the reload is waiting for the main queue, not that the thread has yet to run.
  std::thread([source = source] { source->postUpdate(); }).join();
  EXPECT_EQ(outline().numberOfRows(), 4);
  platform::testing::drainMainQueue();
  EXPECT_EQ(outline().numberOfRows(), 5);
  // Another source: the old one is no longer heard, the new one is.
  auto old = source;
  auto replacement = std::make_shared<Source>();
  controller->setDataSource(replacement);
  old->postUpdate();
  platform::testing::drainMainQueue();
  // The replacement has four roots and the old source five, so any reload by now would give 4.
  // Staying at 5 shows that neither the swap itself nor the old source's update refreshed the
  // rows.
  EXPECT_EQ(outline().numberOfRows(), 5);
  replacement->postUpdate();
  EXPECT_EQ(outline().numberOfRows(), 4);  // posted on the main thread: at once
}

TEST_F(QNItemListTest, ThePopUpButtonTakesPicksButNotDismissals) {
  auto button = QNItemListPopUpView::make(makeRect(20, 300, 180, 24));
  window->contentView()->addSubview(button);
  button->setViewController(controller);
  std::vector<Report> heard;
  button->setResultHandler([&](QNItemListViewController&, const Item& item, bool closed) {
    heard.push_back({item.stringIfString().value_or("?"), closed});
  });
  // Setting the item from code changes the title without calling the handler; heard has no entry
  // for Alpha at the end.
  button->setSelectedItem(Value("Alpha"));
  EXPECT_EQ(button->title(), "Alpha");

  button->performClick(nullptr);
  ASSERT_TRUE(controller->popover() && controller->popover()->isShown());
  EXPECT_TRUE(button->themeUIState() & QNThemeUIStatePressed);
  // The button's width acts as a lower bound for the popover's width. The check after it rules out
  // a zero width, with which this one would hold trivially.
  EXPECT_GE(controller->popover()->contentSize().width, button->frame().size.width);
  EXPECT_GT(button->frame().size.width, 0);
  // Dismissed with a hovered row: reported, not taken.
  outline().selectRow(3);
  controller->closePopup();
  EXPECT_EQ(button->title(), "Alpha");
  EXPECT_FALSE(button->themeUIState() & QNThemeUIStatePressed);

  button->performClick(nullptr);
  outline().selectRow(2);
  // A key up without a key down before it is enough to pick.
  outline().keyUp(key(platform::kUIEventTypeKeyUp, QNItemListOutlineView::kReturnKeyCode));
  EXPECT_EQ(button->title(), "Beta");
  EXPECT_EQ(button->selectedItem(), Value("Beta"));
  // The sequence covers both openings: Gamma from the dismissal, then Beta twice, as the pick and
  // as the close that follows it.
  EXPECT_EQ(heard, (std::vector<Report>{{"Gamma", true}, {"Beta", false}, {"Beta", true}}));
}

TEST_F(QNItemListTest, SeparatorsDrawALineAndTheSelectionARoundedFill) {
  outline().selectRow(0);
  platform::testing::DrawingCanvas canvas({300, 200});
  controller->view()->displayInContext(canvas.context());
  const auto separator = outline().rectOfRow(1);
  bool line = false;
  for (const auto& rect : canvas.filledRects()) {
    // A filled rectangle counts as the separator's line when it is 1 high and exactly as wide as
    // the row, so the line has to run the full width.
    line = line || (rect.size.height == 1 && rect.size.width == separator.size.width);
  }
  EXPECT_TRUE(line);
  EXPECT_FALSE(canvas.opsOfKind(platform::DrawingOpKind::Fill).empty());
}

}  // namespace qn_item_list_test
