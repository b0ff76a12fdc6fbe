// The stack view: nested updates and their callbacks, which cells show,
// separator borders, the solved places of cells and section backgrounds in
// every background layout, floating headers while the clip view scrolls,
// and the controller's full-height minimum.
#include "QNKit/lists/QNStackView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/lists/QNStackViewController.h"
#include "StackViewTestSupport.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/Window.h"

namespace stack_view_test {
namespace {

using namespace stackview_testing;
using platform::EdgeInsets;
using platform::makeRect;
using platform::Rect;
using Cells = QNStackView::Cells;

// A cell exactly `height` points tall: one view filling a margin-less content.
std::shared_ptr<QNStackViewCell> cellOfHeight(double height, const char* identifier = nullptr) {
  // The view has no width of its own, so the cell takes whatever width the stack gives it.
  auto cell = QNStackViewCell::cellWithSingleView(fixedView(-1, height));
  // The default margins of 10 would make a cell meant to be 10 points high 30 points high.
  cell->setCellContentInnerInsets({});
  if (identifier) cell->setCellIdentifier(identifier);
  return cell;
}

// Counts the layout passes by overriding the method the stack calls for each one, then lets the
// real pass run.
class CountingStack : public QNStackView {
 public:
  void performViewLayout() override {
    ++passes;
    QNStackView::performViewLayout();
  }
  int passes = 0;
};

TEST(QNStackViewTest, NestedUpdatesLayOutOnceAndCallBackInOrder) {
  auto stack = std::make_shared<CountingStack>();
  std::vector<int> calls;
  // Three begins need three ends. The first two ends only store their callbacks, so there is
  // neither a pass nor a call until the level returns to zero.
  stack->beginUpdates();
  stack->beginUpdates();
  stack->beginUpdates();
  stack->endUpdatesWithCompletionHandler([&] { calls.push_back(1); });
  stack->endUpdatesWithCompletionHandler([&] { calls.push_back(2); });
  EXPECT_EQ(stack->passes, 0);
  EXPECT_TRUE(calls.empty());
  // The last end runs a single pass for all three levels and then the callbacks in the order in
  // which they were given.
  stack->endUpdatesWithCompletionHandler([&] { calls.push_back(3); });
  EXPECT_EQ(stack->passes, 1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

  // A callback that runs an update of its own: it lays out and calls back,
  // and the list is not run twice.
  calls.clear();
  stack->beginUpdates();
  stack->endUpdatesWithCompletionHandler([&] {
    calls.push_back(1);
    // This update starts inside a callback of the outer one, so the outer level must already be
    // zero for it to run a pass of its own.
    stack->beginUpdates();
    stack->endUpdatesWithCompletionHandler([&] { calls.push_back(2); });
  });
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  // One pass from the first part, one for the outer update and one for the update inside its
  // callback. A list run twice would show up as extra entries in the calls.
  EXPECT_EQ(stack->passes, 3);
  EXPECT_EQ(stack->updateLevel(), 0u);
}

TEST(QNStackViewTest, ChangesOfSectionsAndCellsEachRunOnePass) {
  auto stack = std::make_shared<CountingStack>();
  auto section = QNStackViewSection::sectionWithIdentifier("s");
  stack->appendSection(section);
  EXPECT_EQ(section->stackView(), stack);
  auto a = cellOfHeight(10, "a");
  auto b = cellOfHeight(10, "b");
  section->appendCell(a);
  // Index 0 puts b before a, although a was added first.
  stack->insertCell(b, section, 0);
  EXPECT_EQ(a->section(), section);
  EXPECT_EQ(section->cells(), (Cells{b, a}));
  // One pass each for appending the section, appending a and inserting b, as no update groups
  // them.
  EXPECT_EQ(stack->passes, 3);
  a->setVisible(false);
  // Setting the same visibility again runs no pass. The count rises by two only: once for the cell
  // and once for the section.
  a->setVisible(false);
  section->setVisible(false);
  EXPECT_EQ(stack->passes, 5);
  section->removeCell(b);
  EXPECT_FALSE(b->section());
  // Replacing the list lets go of the cells that are no longer in it, so a loses its section,
  // while b, removed just before, gets its section back.
  section->setCells({b});
  EXPECT_FALSE(a->section());
  EXPECT_EQ(b->section(), section);
  EXPECT_EQ(stack->passes, 7);
  // Out-of-range indexes change nothing.
  section->insertCell(a, 5);
  // The section holds one cell, so neither index 5 for inserting nor index 3 for removing exists.
  // Both calls are ignored without an error.
  section->removeCellAtIndex(3);
  EXPECT_EQ(section->cells(), (Cells{b}));
  stack->removeSection(section);
  EXPECT_FALSE(section->stackView());

  // Look-ups.
  auto object = std::make_shared<platform::Object>();
  b->setRepresentedObject(object);
  // A section that was removed can be put back, here together with its cell, so that the look-ups
  // have something to find.
  stack->setSections({section});
  EXPECT_EQ(stack->sectionWithIdentifier("s"), section);
  // An absent identifier finds nothing, not the first section or cell that has none either.
  EXPECT_FALSE(stack->sectionWithIdentifier(std::nullopt));
  EXPECT_EQ(stack->cellWithIdentifier("b"), b);
  EXPECT_FALSE(stack->cellWithIdentifier(std::nullopt));
  EXPECT_EQ(stack->cellWithRepresentedObject(object.get()), b);
  // The look-up goes by the identity of the object, so another object of the same kind does not
  // match.
  EXPECT_FALSE(stack->cellWithRepresentedObject(std::make_shared<platform::Object>().get()));
}

// Shows how the visibility of section, header and cells combines with auto-hide: a section whose
// cells are all hidden keeps its header and footer unless auto-hide is on.
TEST(QNStackViewTest, StackedCellsFollowVisibilityAndAutoHide) {
  struct VisibilityCase {
    const char* name;
    bool autoHide, sectionVisible, headerVisible, anyCellVisible;
    std::vector<const char*> shown;
  };
  for (const VisibilityCase& c : {
           VisibilityCase{"all shown", false, true, true, true, {"h", "c1", "f"}},
           VisibilityCase{"hidden cells, no auto-hide: header and footer stay",
                          false,
                          true,
                          true,
                          false,
                          {"h", "f"}},
           VisibilityCase{"hidden cells, auto-hide: section gone", true, true, true, false, {}},
           VisibilityCase{
               "auto-hide with a visible cell", true, true, true, true, {"h", "c1", "f"}},
           VisibilityCase{"hidden section", false, false, true, true, {}},
           VisibilityCase{"hidden header", false, true, false, true, {"c1", "f"}},
       }) {
    SCOPED_TRACE(c.name);
    auto stack = std::make_shared<QNStackView>();
    auto section = QNStackViewSection::sectionWithIdentifier("s");
    auto header = cellOfHeight(10, "h");
    auto footer = cellOfHeight(10, "f");
    auto c1 = cellOfHeight(10, "c1");
    auto c2 = cellOfHeight(10, "c2");
    // The second cell is hidden in every case, so whether any cell is visible depends on the first
    // alone.
    c2->setVisible(false);
    section->setHeaderView(header);
    section->setFooterView(footer);
    section->setCells({c1, c2});
    section->setAutoHideIfEmpty(c.autoHide);
    stack->appendSection(section);
    // Visibility changes only after the section is in the stack, so each change must be followed
    // by a pass of the stack itself.
    header->setVisible(c.headerVisible);
    c1->setVisible(c.anyCellVisible);
    section->setVisible(c.sectionVisible);
    std::vector<std::string> shown;
    for (const auto& cell : stack->stackedCells()) shown.push_back(*cell->cellIdentifier());
    EXPECT_EQ(shown, std::vector<std::string>(c.shown.begin(), c.shown.end()));
    // The pass shows exactly these, and only these are subviews.
    EXPECT_EQ(stack->lastStackedCells(), stack->stackedCells());
    for (const auto& cell : {header, footer, c1, c2}) {
      const bool listed =
          std::count(stack->lastStackedCells().begin(), stack->lastStackedCells().end(), cell) != 0;
      // Checks both directions: a shown cell is a direct subview of the stack, and a hidden one
      // has been taken out, not merely made invisible.
      EXPECT_EQ(cell->superview() == stack.get(), listed) << *cell->cellIdentifier();
    }
  }
}

TEST(QNStackViewTest, SeparatorBordersSkipTheLastCellOfASectionUnlessTerminating) {
  for (bool terminating : {false, true}) {
    SCOPED_TRACE(terminating);
    auto stack = std::make_shared<QNStackView>();
    stack->setIsInsertingBorders(true);
    stack->setIsInsertingTerminatingBorder(terminating);
    stack->setBorderColor(platform::Color::rgb(1, 0, 0));
    Cells all;
    for (int s = 0; s < 2; ++s) {
      auto section = QNStackViewSection::sectionWithIdentifier(std::to_string(s));
      Cells cells = {cellOfHeight(10), cellOfHeight(10), cellOfHeight(10)};
      // A border set earlier on a last cell goes too.
      cells.back()->setCellBorders({0, 0, 3, 0});
      // With the width of 3 this stands for an old separator, which the stack has to clear from a
      // last cell when there is no terminating border.
      cells.back()->setCellBorderColor(platform::Color::blackColor());
      section->setCells(cells);
      all.insert(all.end(), cells.begin(), cells.end());
      // The section is added after its cells and their old borders are set, so the pass meets them
      // as they would be from earlier use.
      stack->appendSection(section);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      // There are three cells to a section, so indexes 2 and 5 are the last ones.
      const bool last = i % 3 == 2;
      SCOPED_TRACE(i);
      if (last && !terminating) {
        EXPECT_FALSE(all[i]->cellBorderColor());
        EXPECT_EQ(all[i]->cellBorders(), EdgeInsets{});
      } else {
        EXPECT_TRUE(all[i]->cellBorderColor());
        // Cells without a border get one of width 1. The last cells keep the 3 they already had,
        // so an existing width is not overwritten.
        EXPECT_EQ(all[i]->cellBorders().bottom, last ? 3 : 1);
      }
    }
  }
}

// Two sections of a header (10) and two cells (20); cell spacing 4, section
// spacing 10, content insets top 5 and bottom 6, section insets 1, 3, 2, 3.
struct Built {
  std::shared_ptr<QNStackView> stack;
  // In creation order, so section s owns the cells from index 3 * s: its header first, then its
  // two body cells.
  std::vector<std::shared_ptr<QNStackViewSection>> sections;
  Cells cells;  // header, cell, cell, header, cell, cell
};

Built buildStack(std::uint64_t layout, bool encloseHeader) {
  Built b;
  b.stack = std::make_shared<QNStackView>();
  b.stack->setCellSpacing(4);
  b.stack->setSectionSpacing(10);
  b.stack->setContentInsets({5, 0, 6, 0});
  b.stack->setSectionInsets({1, 3, 2, 3});
  b.stack->setSectionBackgroundViewsEncloseHeader(encloseHeader);
  b.stack->setSectionBackgroundViewCreator([](QNStackView&, QNStackViewSection&) {
    auto background = std::make_shared<platform::View>();
    // The stack places the background with constraints, so constraints made from its own frame
    // would get in the way.
    background->setTranslatesAutoresizingMaskIntoConstraints(false);
    return background;
  });
  // One update around everything, so the layout is chosen and both sections are added before the
  // only pass runs.
  b.stack->beginUpdates();
  b.stack->setSectionBackgroundViewLayout(layout);
  for (int s = 0; s < 2; ++s) {
    auto section = QNStackViewSection::sectionWithIdentifier(std::to_string(s));
    auto header = cellOfHeight(10);
    section->setHeaderView(header);
    Cells cells = {cellOfHeight(20), cellOfHeight(20)};
    section->setCells(cells);
    b.stack->appendSection(section);
    b.sections.push_back(section);
    b.cells.push_back(header);
    b.cells.insert(b.cells.end(), cells.begin(), cells.end());
  }
  b.stack->endUpdatesWithCompletionHandler(nullptr);
  return b;
}

TEST(QNStackViewTest, LayoutsStackCellsAndPlaceBackgrounds) {
  // The cells stand in the same places in every layout; no space follows a header.
  const std::vector<Rect> cellRects = {makeRect(3, 6, 294, 10),  makeRect(3, 16, 294, 20),
                                       makeRect(3, 40, 294, 20), makeRect(3, 73, 294, 10),
                                       makeRect(3, 83, 294, 20), makeRect(3, 107, 294, 20)};
  // How the rects come about: the first header is at 5 + 1 = 6, its cells at 16 and 16 + 20 + 4 =
  // 40, ending at 60. Then come the section's bottom inset 2, the spacing 10 and the next top
  // inset 1, which gives 73. The width is 300 - 3 - 3 = 294.
  struct LayoutCase {
    std::uint64_t layout;
    bool encloseHeader;
    std::vector<Rect> backgrounds;
    bool cellsInBackgrounds;
  };
  for (const LayoutCase& c : {
           LayoutCase{0, false, {}, false},
           LayoutCase{1, false, {makeRect(3, 16, 294, 44), makeRect(3, 83, 294, 44)}, true},
           LayoutCase{1, true, {makeRect(3, 6, 294, 54), makeRect(3, 73, 294, 54)}, true},
           LayoutCase{2, false, {makeRect(3, 16, 294, 44), makeRect(3, 83, 294, 44)}, false},
           LayoutCase{2, true, {makeRect(3, 6, 294, 54), makeRect(3, 73, 294, 54)}, false},
       }) {
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " header " << c.encloseHeader);
    Built b = buildStack(c.layout, c.encloseHeader);
    LayoutHost host(b.stack, 300);
    host.layout();
    // The last cell ends at 107 + 20 = 127; the 8 are the section's bottom inset 2 and the
    // content's bottom inset 6.
    EXPECT_EQ(b.stack->frame().size.height, 127 + 8);
    for (std::size_t i = 0; i < cellRects.size(); ++i) {
      // Measured in the stack's coordinates, because in layout 1 the cells sit inside a background
      // and their own frames are relative to it.
      const Rect got = topDownRect(*b.cells[i], *b.stack);
      EXPECT_EQ(got, cellRects[i]) << i << ": " << describe(got);
    }
    for (std::size_t s = 0; s < 2; ++s) {
      const auto& background = b.sections[s]->sectionBackgroundView();
      if (c.backgrounds.empty()) {
        EXPECT_FALSE(background);
        continue;
      }
      ASSERT_TRUE(background);
      EXPECT_EQ(background->superview(), b.stack.get());
      const Rect got = topDownRect(*background, *b.stack);
      EXPECT_EQ(got, c.backgrounds[s]) << s << ": " << describe(got);
      // Index 3 * s + 1 is the section's first body cell. In layout 1 it is a subview of the
      // background; in layout 2 both are subviews of the stack.
      EXPECT_EQ(b.cells[3 * s + 1]->superview() == background.get(), c.cellsInBackgrounds);
    }
    // Subviews are drawn from front() onwards, so the views at the start of the list lie lowest.
    // The second section's background comes before the first one's.
    if (c.layout == 2) {
      // Behind the cells.
      EXPECT_EQ(b.stack->subviews().front(), b.sections[1]->sectionBackgroundView());
    }
  }
}

TEST(QNStackViewTest, LayoutZeroDropsBackgroundsAndEmptiedSectionsLoseTheirs) {
  Built b = buildStack(2, true);
  // The copy keeps the old background alive, so the comparison further down cannot be misled by a
  // new view at the same address.
  auto first = b.sections[0]->sectionBackgroundView();
  ASSERT_TRUE(first);
  // Emptied: its background goes, and comes back from the creator later.
  b.sections[0]->setCells({});
  EXPECT_FALSE(first->superview());
  EXPECT_FALSE(b.sections[0]->sectionBackgroundView());
  b.sections[0]->setCells({cellOfHeight(20)});
  ASSERT_TRUE(b.sections[0]->sectionBackgroundView());
  // The background is made anew by the creator; the one that was dropped is not used again.
  EXPECT_NE(b.sections[0]->sectionBackgroundView(), first);
  b.stack->setSectionBackgroundViewLayout(0);
  for (const auto& section : b.sections) EXPECT_FALSE(section->sectionBackgroundView());
  // With both backgrounds gone, only cells may be left among the stack's subviews.
  for (const auto& view : b.stack->subviews()) {
    EXPECT_TRUE(dynamic_cast<QNStackViewCell*>(view.get()));
  }
}

TEST(QNStackViewTest, WithoutABackgroundMembersStackAsInLayoutZero) {
  Built b = buildStack(1, true);
  // The creator has to go first, or the next pass would make new backgrounds for the ones cleared
  // below.
  b.stack->setSectionBackgroundViewCreator(nullptr);
  b.stack->beginUpdates();
  for (const auto& section : b.sections) section->setSectionBackgroundView(nullptr);
  b.stack->endUpdatesWithCompletionHandler(nullptr);
  LayoutHost host(b.stack, 300);
  host.layout();
  // The first body cell of the second section stands at 83, the same place as in every other
  // layout, and has moved from its background back into the stack.
  EXPECT_EQ(topDownRect(*b.cells[4], *b.stack), makeRect(3, 83, 294, 20));
  EXPECT_EQ(b.cells[4]->superview(), b.stack.get());
}

TEST(QNStackViewTest, FloatingCellsDrawOverTheOthers) {
  auto stack = std::make_shared<QNStackView>();
  stack->setAllowFloatingCells(true);
  auto section = QNStackViewSection::sectionWithIdentifier("s");
  auto header = cellOfHeight(10);
  // The header has the higher position although it comes first in the column, so its place among
  // the subviews must come from the position and not from the order of layout.
  header->setCellPosition(2);
  auto middle = cellOfHeight(10);
  middle->setCellPosition(1);
  section->setHeaderView(header);
  section->setCells({cellOfHeight(10), middle, cellOfHeight(10)});
  stack->appendSection(section);
  const auto& views = stack->subviews();
  ASSERT_EQ(views.size(), 4u);
  // The two plain cells come first, then position 1, then position 2. Later subviews are drawn
  // above earlier ones, so the header ends up on top.
  EXPECT_EQ(views[2], middle);
  EXPECT_EQ(views[3], header);
  EXPECT_TRUE(header->placeholderGuide());
  // The guide belongs to the stack and not to the cell, so it does not move with the header.
  EXPECT_EQ(header->placeholderGuide()->owningView(), stack.get());
}

// The controller's scroll view fills the window (its frame set, so that the
// scroll view tiles its clip view before the stack is laid out).
void showInWindow(QNStackViewController& controller, platform::Window& window) {
  auto view = controller.view();
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  view->setFrame(window.contentView()->bounds());
  window.contentView()->addSubview(view);
}

// A controller's stack in a window 100 points tall: two sections of a
// floating header (10) and five cells (20).
class QNStackViewScrollingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is 100 high and the stack 2 * (10 + 5 * 20) = 220, which leaves room to scroll.
    window = platform::Window::make(makeRect(0, 0, 300, 100));
    controller = std::make_shared<QNStackViewController>();
    // The view goes into the window before any section is added, so the clip view has its size
    // when the cells are first laid out.
    showInWindow(*controller, *window);
    stack = controller->stackView();
    stack->beginUpdates();
    for (int s = 0; s < 2; ++s) {
      auto section = QNStackViewSection::sectionWithStackViewController(*controller, "s");
      auto header = cellOfHeight(10);
      header->setCellPosition(1);
      section->setHeaderView(header);
      headers.push_back(header);
      Cells cells;
      for (int i = 0; i < 5; ++i) cells.push_back(cellOfHeight(20));
      section->setCells(cells);
      stack->appendSection(section);
    }
    stack->endUpdatesWithCompletionHandler(nullptr);
    // Without this pass the frames would not be there yet when the first test reads them.
    window->contentView()->layoutSubtreeIfNeeded();
  }
  // Scrolls so that `y` (down from the stack's top) is at the top edge.
  void scrollTo(double y) {
    controller->clipView()->scrollToPoint({0, y});
    // Scrolling alone moves only the visible part. The layout must run before the places of the
    // headers are read.
    window->contentView()->layoutSubtreeIfNeeded();
  }
  // Measured within the stack, so a header held at the top edge has the scroll offset as its top,
  // not 0.
  double headerTop(int s) { return topDownRect(*headers[s], *stack).origin.y; }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNStackViewController> controller;
  std::shared_ptr<QNStackView> stack;
  Cells headers;
};

TEST_F(QNStackViewScrollingTest, AFloatingHeaderStaysAtTheTopUntilItsSectionLeaves) {
  ASSERT_EQ(stack->frame().size.height, 220);
  ASSERT_EQ(stack->observedClipView(), controller->clipView());
  ASSERT_EQ(stack->floatingCellsByFrameRect().size(), 2u);
  // The offsets share one stack and run in order, so each starts from the state the previous one
  // left.
  struct ScrollCase {
    double y;
    double top0, top1;
    bool floating0, floating1;
  };
  for (const ScrollCase& c : {
           // The first header counts as floating already at offset 0, where it stands in its own
           // place. At 50 it is held at the top edge.
           ScrollCase{0, 0, 110, true, false},
           ScrollCase{50, 50, 110, true, false},
           // The section's end pushes it up, over the section's last point.
           ScrollCase{105, 101, 110, true, false},
           ScrollCase{115, 0, 115, false, true},
           ScrollCase{0, 0, 110, true, false},
       }) {
    SCOPED_TRACE(c.y);
    scrollTo(c.y);
    EXPECT_EQ(headerTop(0), c.top0);
    EXPECT_EQ(headerTop(1), c.top1);
    EXPECT_EQ(headers[0]->isFloating(), c.floating0);
    EXPECT_EQ(headers[1]->isFloating(), c.floating1);
  }
}

TEST(QNStackViewControllerTest, FullHeightMinimumOnlyWithBackgroundsBehind) {
  class BehindController : public QNStackViewController {
   protected:
    // The layout is chosen in this hook, before the test gets the stack, and not by a later call
    // from outside.
    void configureStackView() override { stackView()->setSectionBackgroundViewLayout(2); }
  };
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind);
    auto window = platform::Window::make(makeRect(0, 0, 300, 100));
    std::shared_ptr<QNStackViewController> controller =
        behind ? std::make_shared<BehindController>() : std::make_shared<QNStackViewController>();
    showInWindow(*controller, *window);
    auto stack = controller->stackView();
    EXPECT_TRUE(stack->allowFloatingCells());
    EXPECT_EQ(controller->enableFullHeightContent(), behind);
    auto section = QNStackViewSection::sectionWithStackViewController(*controller, "s");
    // A cell at least 20 tall that would rather be 20 (priority 1).
    using A = platform::LayoutAttribute;
    auto stretchy = std::make_shared<platform::View>();
    stretchy->setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::LayoutConstraint::constraintWithItem(stretchy, A::Height,
                                                   platform::LayoutRelation::GreaterThanOrEqual,
                                                   nullptr, A::NotAnAttribute, 1, 20)
        ->setActive(true);
    auto preferred = platform::LayoutConstraint::constraintWithItem(
        stretchy, A::Height, platform::LayoutRelation::Equal, nullptr, A::NotAnAttribute, 1, 20);
    // The priority is lowered before the constraint becomes active. As a required one it would fix
    // the height at 20, and the cell could not stretch to fill the window.
    preferred->setPriority(1);
    preferred->setActive(true);
    auto cell = QNStackViewCell::cellWithSingleView(stretchy);
    cell->setCellContentInnerInsets({});
    section->setCells({cell});
    stack->appendSection(section);
    window->contentView()->layoutSubtreeIfNeeded();
    // With backgrounds behind the cells the stack fills the window's 100 points by stretching the
    // cell; otherwise it stays at the 20 the cell asks for.
    EXPECT_EQ(stack->frame().size.height, behind ? 100 : 20);
    controller->setNavigationContentInsets({20, 0, 10, 0});
    window->contentView()->layoutSubtreeIfNeeded();
    // The insets take 20 at the top and 10 at the bottom, so 100 - 30 = 70 are left to fill. The
    // plain stack does not depend on them.
    EXPECT_EQ(stack->frame().size.height, behind ? 70 : 20);
    if (behind) {
      // 251 outranks the cell's wish for 20 points, which has priority 1, and stays below a
      // required constraint.
      EXPECT_EQ(controller->fullHeightConstraint()->priority(), 251);
    }
  }
}

}  // namespace
}  // namespace stack_view_test
