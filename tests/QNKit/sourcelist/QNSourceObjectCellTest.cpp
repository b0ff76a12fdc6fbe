// The source-list cell: the layout of image, text, byline and element
// groups as case tables, the maximum element width (including widths that
// once divided by zero, and a random table that must stay finite and fit),
// the visibility rule, state, hit tests, drawing on the recording context,
// presses tracked through the event queue in a source object view, and the
// tracking areas it gives its view.
#include "QNKit/sourcelist/QNSourceObjectCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sourcelist/QNSourceObjectView.h"
#include "QNKit/sourcelist/QNSourceViewCategory.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/TableRowView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/sourcelist/SourceListTestSupport.h"

namespace source_cell_test {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;
using platform::Size;

// The arguments come in a different order from the factory's: visibility moves to the end so that
// it can default to 0, which leaves the element shown at all times. In the layouts below side 1
// puts an element in the left group and side 2 in the right one, while alignment 1 places it at
// the start of a right group and 0 against the right edge.
std::shared_ptr<QNSourceObjectCellElement> element(std::int32_t type, std::int32_t side,
                                                   std::int32_t alignment, std::string text,
                                                   std::int32_t visibility = 0) {
  return QNSourceObjectCellElement::elementWithType(type, side, alignment, visibility, nullptr,
                                                    std::move(text));
}

// The cell lays an image out by its size, so the fill colour is arbitrary. The handler paints the
// rect it is given, which leaves the size argument as the only thing a test has to vary.
std::shared_ptr<platform::Image> solidImage(Size size) {
  return QNImageTools::imageWithSize(size, 1, [](const Rect& rect) {
    platform::Color::calibratedRGB(0.2, 0.4, 0.8)->setFill();
    platform::BezierPath::fillRect(rect);
  });
}

// Counts what the cell reports.
class Listener : public QNSourceObjectCellDelegate {
 public:
  // The cell asks here which callbacks are implemented, so an operation has to be named in this
  // answer as well as overridden below.
  bool respondsToSourceObjectCellOperation(QNSourceObjectCellDelegateOperation op) const override {
    return op == QNSourceObjectCellDelegateOperation::ElementWasClicked ||
           op == QNSourceObjectCellDelegateOperation::LeftImageWasClicked;
  }
  void sourceObjectCellElementWasClickedInView(QNSourceObjectCell&,
                                               QNSourceObjectCellElement& element,
                                               platform::View&) override {
    clicked.push_back(element.text());
  }
  void sourceObjectCellLeftImageWasClickedInView(QNSourceObjectCell&, platform::View&) override {
    clicked.push_back("image");
  }
  std::vector<std::string> clicked;
};

// Puts a source object view in a key window and works on the cell the view made for itself, so the
// view's own set-up is part of what is tested. The view covers x 10 to 310 and y 10 to 34 of the
// window's content. Hover state depends on where the mouse was left, which is why it is parked
// before each test.
class SourceCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 400, 200));
    // The cell's state has an inactive bit for a window that is not key, so the window has to be
    // key for the plain Normal state to be expected.
    window->makeKeyAndOrderFront();
    view = std::make_shared<QNSourceObjectView>(makeRect(10, 10, 300, 24));
    window->contentView()->addSubview(view);
    cell = view->sourceObjectCell();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    // Parking goes through the driver, so it has to come after the driver is made.
    parkMouse();
  }
  void parkMouse() {
    // Without a view the point is in window coordinates. x = 395 is past the view's right edge at
    // 310, so the mouse is outside whatever the row's height.
    driver->moveMouse(nullptr, {395, 5});
    // Moving only queues the event; the hover flag cannot change before the queue is dispatched.
    driver->dispatch();
  }
  // Takes a rect in the view's own coordinates and aims at its middle, so rounding at the edges
  // cannot put the mouse outside.
  void hover(Rect rect) {
    driver->moveMouse(view.get(), {platform::midX(rect), platform::midY(rect)});
    driver->dispatch();
  }
  // Computes the frames afresh from the cell's present contents and the view's present bounds. A
  // result kept across a setter is out of date, so the tests call this again after each change.
  QNSourceObjectCell::Frames frames() {
    return cell->_computeFramesFromCellFrame(view->bounds(), *view);
  }
  // Gives one rect for each element that takes room, where frames() gives the rects of whole
  // groups. An element that is left out of the layout has no entry, so indices follow the laid-out
  // elements.
  std::vector<Rect> elementRects() {
    return source_list_testing::elementRectsOf(*cell, *view, view->bounds());
  }
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNSourceObjectView> view;
  std::shared_ptr<QNSourceObjectCell> cell;
  std::unique_ptr<platform::testing::EventDriver> driver;
};

TEST_F(SourceCellTest, DefaultsAndTheSharedBylineAttributes) {
  EXPECT_EQ(cell->maxImageWidthHeightFactor(), 1.0);
  EXPECT_EQ(cell->imageSpacing(), 2);
  EXPECT_TRUE(cell->imageOccupiesMaxWidth());
  EXPECT_TRUE(cell->ignoreInvisibleElements());
  EXPECT_TRUE(cell->titleIsEditable());
  EXPECT_EQ(cell->elementsVerticalSpacing(), 2);
  EXPECT_EQ(cell->elementsBadgeVerticalPadding(), 3);
  EXPECT_EQ(cell->elementsBadgeFixedHeight(), 14);
  EXPECT_EQ(cell->partsHorizontalSpacing(), 8);
  // Nothing was set on this cell, so it must have picked up the shared default when it was made.
  EXPECT_EQ(cell->bylineTextAttributes(), QNSourceObjectCell::defaultBylineTextAttributes());
  // The view's set-up: a plain cell with an empty title.
  EXPECT_FALSE(cell->isEditable());
  EXPECT_FALSE(cell->isBordered());
  EXPECT_FALSE(cell->drawsBackground());
  EXPECT_EQ(cell->stringValue(), "");

  // A new default reaches cells made later, not earlier ones.
  const platform::Value old = QNSourceObjectCell::defaultBylineTextAttributes();
  // The default is static state shared by the whole process. An empty dictionary is used because
  // it is certain to differ from the real attributes.
  QNSourceObjectCell::setDefaultBylineTextAttributes(platform::Value(platform::Dictionary{}));
  EXPECT_EQ(QNSourceObjectCell().bylineTextAttributes(), platform::Value(platform::Dictionary{}));
  EXPECT_EQ(cell->bylineTextAttributes(), old);
  // Put back for the tests that run later: one of them expects the byline's normal grey, which
  // comes from these attributes.
  QNSourceObjectCell::setDefaultBylineTextAttributes(old);

  // A copy shares the element objects.
  cell->setElements({element(0, 2, 0, "3")});
  // The copy comes back as a more general type, so the cast also checks that copying keeps the
  // cell's class.
  auto copy = std::dynamic_pointer_cast<QNSourceObjectCell>(cell->copy());
  ASSERT_NE(copy, nullptr);
  // This compares pointers, not contents: changing an element through one cell also changes it in
  // the other.
  EXPECT_EQ(copy->elements().at(0), cell->elements().at(0));
}

TEST_F(SourceCellTest, TheLayoutPlacesImageTextAndGroups) {
  // Nothing but the title: the text rect is the whole frame.
  auto f = frames();
  EXPECT_EQ(f.text, makeRect(0, 0, 300, 24));
  EXPECT_EQ(f.byline, Rect{});
  EXPECT_EQ(f.image, Rect{});

  // A 40-point image in a 24-point row: a 20 × 20 box 2 points in.
  cell->setLeftImage(solidImage({40, 40}));
  f = frames();
  // The box is the row's height less 2 points on each side, 24 − 4 = 20, and the 40-point image is
  // scaled down to it.
  EXPECT_EQ(f.image, makeRect(2, 2, 20, 20));
  // The text starts at the image's width plus 8, 20 + 8 = 28, and keeps the rest of the row, 300 −
  // 28 = 272.
  EXPECT_EQ(f.text, makeRect(28, 0, 272, 24));
  // A small image that does not fill the box: its own size, centred, not enlarged.
  cell->setLeftImage(solidImage({10, 8}));
  cell->setImageOccupiesMaxWidth(false);
  f = frames();
  // The height is centred in the row, (24 − 8) / 2 = 8, while the left edge stays 2 points in.
  EXPECT_EQ(f.image, makeRect(2, 8, 10, 8));
  // The same rule with the smaller width: 10 + 8 = 18. The text follows the image's real width
  // here, not the 20-point box.
  EXPECT_EQ(f.text.origin.x, 18);

  // A longer title leaves less room for the right group.
  cell->setImageOccupiesMaxWidth(true);
  cell->setElements({element(0, 2, 1, "7")});
  cell->setStringValue("A");
  // Two titles are compared with each other instead of with fixed numbers, so the test does not
  // depend on the font's metrics.
  const double spare = frames().rightGroup.size.width;
  cell->setStringValue("A much longer title");
  EXPECT_LT(frames().rightGroup.size.width, spare);
  // The elements and the title are cleared again, because either would take width from the frames
  // checked next.
  cell->setElements({});
  cell->setStringValue("");
  cell->setImageOccupiesMaxWidth(false);

  // A byline takes the lower half, indented 3 points.
  cell->setLeftImage(nullptr);
  // The image has to be gone first, or both text frames would start to its right.
  cell->setByline("3 items");
  f = frames();
  // Title and byline split the 24-point row evenly at 12. The byline's indent comes out of its
  // width, 300 − 3 = 297, so both end at the same right edge.
  EXPECT_EQ(f.text, makeRect(0, 0, 300, 12));
  EXPECT_EQ(f.byline, makeRect(3, 12, 297, 12));
}

// Compares the group's frame with the element's rect inside it for both alignments. No width is
// written down, since that of \"7\" depends on the font.
TEST_F(SourceCellTest, ARightLeadingElementSitsOneSpacingAfterTheText) {
  cell->setStringValue("Inbox");
  cell->setElements({element(0, 2, 1, "7")});
  const auto f = frames();
  const auto rects = elementRects();
  ASSERT_EQ(rects.size(), 1u);
  // The group takes the whole spare width; the element sits at its left end.
  EXPECT_EQ(platform::maxX(f.rightGroup), 300);
  EXPECT_GT(f.rightGroup.size.width, rects[0].size.width + 8);
  // Element positions are rounded down to whole points although the group's origin may be
  // fractional, so the expectation has to round in the same way.
  EXPECT_EQ(rects[0].origin.x, std::floor(f.rightGroup.origin.x));
  // The gap is partsHorizontalSpacing, whose default is 8.
  EXPECT_EQ(platform::maxX(f.text) + 8, f.rightGroup.origin.x);
  // With a single leading element the leading width is just that element's width, with no spacing
  // counted.
  EXPECT_EQ(f.rightLeadingWidth, rects[0].size.width);
  // A trailing one is placed against the right edge instead.
  cell->setElements({element(0, 2, 0, "7")});
  const auto trailing = elementRects();
  EXPECT_EQ(platform::maxX(trailing.at(0)), 300);
}

// With an empty title the left group may use all 60 points. Two gaps of 8 leave 44 for three texts
// that need more, so their widths have to be capped.
TEST_F(SourceCellTest, LeftElementsWithoutTextShareTheCellsWidth) {
  view->setFrameSize({60, 24});
  cell->setElements(
      {element(0, 1, 0, "1234"), element(0, 1, 0, "56789"), element(0, 1, 0, "123456")});
  const auto f = frames();
  EXPECT_EQ(f.leftGroup.size.width, 60);
  const auto rects = elementRects();
  ASSERT_EQ(rects.size(), 3u);
  // Starts with the two gaps between three elements, 2 × 8 = 16.
  double total = 16;
  for (const Rect& rect : rects) {
    EXPECT_LE(rect.size.width, f.maximumLeftElementWidth);
    total += rect.size.width;
  }
  // The widths are not rounded, so together with the gaps they must use up the 60 points exactly;
  // only the positions are rounded.
  EXPECT_NEAR(total, 60, 1e-9);
  EXPECT_NEAR(platform::maxX(rects.back()), 60, 1.0);  // cursors land on whole points
}

// The limit is the width to which long elements are cut so that a group fits its room, with gaps
// of 8 between neighbours. Short elements keep their width and pass what they do not need to the
// longer ones: for 10 and 100 in 100 points, 100 − 8 − 10 = 82 is left for the second.
TEST_F(SourceCellTest, TheMaximumElementWidthIsFiniteAndFits) {
  struct Case {
    std::vector<double> widths;
    double available, expected;
  };
  // In the first case 25 fits whole, so 61 − 8 − 25 = 28 is left for the other. Two of 50 in 200
  // get (200 − 8) / 2 = 96, more than they need. With 20 points for three elements the gaps take
  // 16, and the remaining 4 are shared as 4 / 3 each. An empty list returns the room itself.
  const Case cases[] = {
      {{25, 30}, 61, 28},  // every width below the first share: once a division by zero
      {{10, 100}, 100, 82}, {{50, 50}, 200, 96}, {{10, 10, 100}, 20, 4.0 / 3},
      {{10, 10}, 4, 0},  // the spacing alone overflows: nothing negative
      {{}, 33, 33},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(cell->_computeMaximumElementWidthForElementWidths(c.widths, c.available),
                c.expected, 1e-9)
        << c.widths.size() << " in " << c.available;
  }
  // The fixed seed repeats the same sequence on each run, so a round number printed by a failure
  // can be reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> width(0, 120), room(0, 400);
  // The count starts at 1: the gap calculation below subtracts one from an unsigned size, which
  // would wrap round for an empty list.
  std::uniform_int_distribution<int> count(1, 7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<double> widths(static_cast<std::size_t>(count(random)));
    for (double& w : widths) w = std::round(width(random));
    const double available = std::round(room(random));
    const double limit = cell->_computeMaximumElementWidthForElementWidths(widths, available);
    // The check for a finite number comes first because it catches NaN as well as infinity, and
    // names the cause better than the comparisons after it.
    ASSERT_TRUE(std::isfinite(limit)) << round;
    ASSERT_GE(limit, 0) << round;
    const double spacing = 8 * static_cast<double>(widths.size() - 1);
    // When the gaps alone are wider than the room, no limit can make the elements fit, so such a
    // round only has to give a finite limit that is not negative.
    if (spacing > available) continue;
    double total = spacing;
    // Only widths above the limit are cut; the shorter ones count in full, as in the layout.
    for (double w : widths) total += std::min(w, limit);
    ASSERT_LE(total, available + 1e-6) << round;
  }
}

// Runs the whole layout, not just the limit, on cells that include empty texts, both sides mixed
// and views down to no width at all. It asks for no exact position, only for usable rects.
TEST_F(SourceCellTest, ElementRectsStayFiniteForRandomCells) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> length(0, 12), count(1, 5), side(1, 2);
  std::uniform_real_distribution<double> cellWidth(0, 260);
  for (int round = 0; round < 150; ++round) {
    QNSourceObjectCell::ElementList elements;
    for (int i = count(random); i > 0; --i) {
      elements.push_back(element(0, side(random), side(random),
                                 std::string(static_cast<std::size_t>(length(random)), '8')));
    }
    cell->setElements(elements);
    // Rounds divisible by 3 have a title and the others none, so groups are laid out both with and
    // without text between them.
    cell->setStringValue(round % 3 ? "" : "Title");
    view->setFrameSize({std::round(cellWidth(random)), 24});
    for (const Rect& rect : elementRects()) {
      ASSERT_TRUE(std::isfinite(rect.origin.x) && std::isfinite(rect.size.width)) << round;
      ASSERT_GE(rect.size.width, 0) << round;
    }
  }
}

TEST_F(SourceCellTest, HoverOnlyElementsTakeRoomOnlyWhenTold) {
  cell->setStringValue("Row");
  // Only the visibility differs from the default, so what follows is due to the hover rule alone.
  cell->setElements({element(0, 2, 0, "9", QNSourceObjectCellElementVisibilityOnHover)});
  EXPECT_TRUE(elementRects().empty());  // the mouse is outside
  EXPECT_EQ(frames().rightGroup, Rect{});
  // No area tells the view of the mouse then; once it hovers, the element shows.
  hover(view->bounds());
  // The mouse is over the cell, yet the layout goes by the view's flag, which is still off.
  EXPECT_TRUE(elementRects().empty());
  view->setMouseCurrentlyHovering(true);
  EXPECT_EQ(elementRects().size(), 1u);
  view->setMouseCurrentlyHovering(false);

  // Kept room but nothing drawn while the mouse is away.
  parkMouse();
  // This setting separates taking room from being drawn: the element now has a rect while it stays
  // hidden.
  cell->setIgnoreInvisibleElements(false);
  EXPECT_EQ(elementRects().size(), 1u);
  // The canvas is not passed to the cell; while it exists, drawing is recorded on it.
  platform::testing::DrawingCanvas canvas({300, 24}, 1, true);
  cell->drawWithFrame(view->bounds(), *view);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::Fill).empty());
}

TEST_F(SourceCellTest, TheStateReadsSelectionKeyWindowAndTheMouse) {
  // Highlight off, key window and mouse parked: the starting point from which the checks below
  // change one thing at a time.
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateNormal);
  cell->setHighlighted(true);
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateSelected);
  cell->setIgnoreSelectionState(true);
  // The highlight flag is still set here, so Normal shows that the setting hides it from the state
  // without clearing it.
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateNormal);
  cell->setIgnoreSelectionState(false);
  cell->setHighlighted(false);
  // Inside a row view the row's selection decides, not the cell's flag.
  auto row = std::make_shared<platform::TableRowView>(makeRect(0, 40, 400, 30));
  window->contentView()->addSubview(row);
  // The view moves into the row view with its cell, so the only difference from the checks above
  // is the superview.
  view->removeFromSuperview();
  row->addSubview(view);
  row->setSelected(true);
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateSelected);
  bool viewBased = false;
  EXPECT_TRUE(cell->cellViewIsHighlighted(*view, &viewBased));
  EXPECT_TRUE(viewBased);
  // The reverse combination: the cell's flag is on and the row's selection off, and the row still
  // decides.
  cell->setHighlighted(true);
  row->setSelected(false);
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateNormal);
  // In a plain view the row view is not looked for.
  platform::View plain(makeRect(0, 0, 10, 10));
  // The cell's own flag is still set from above, so the false answer is about a row view only. The
  // out parameter is written here too and loses the true left by the earlier call.
  EXPECT_FALSE(cell->cellViewIsHighlighted(plain, &viewBased));
  EXPECT_FALSE(viewBased);

  // The mouse over the frame counts while the view says it is hovering.
  cell->setHighlighted(false);
  hover(view->bounds());
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view),
            QNSourceObjectCellStateNormal | QNSourceObjectCellStateHovered);
  // The mouse has not moved. Clearing the flag alone removes the hovered bit, so both the position
  // and the flag are needed.
  view->setMouseCurrentlyHovering(false);
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view), QNSourceObjectCellStateNormal);
  auto other = platform::Window::make(makeRect(0, 0, 50, 50));
  // Making another window key takes that role from the first one, which adds the inactive bit
  // without any change to the cell or the view.
  other->makeKeyAndOrderFront();
  EXPECT_EQ(cell->_cellStateForFrame(view->bounds(), *view),
            QNSourceObjectCellStateNormal | QNSourceObjectCellStateInactive);
}

// The answers are sums of bits: 1 for content, 2 more for a title that can be edited and 4 more
// for a part that takes clicks. An editable title gives 3 and a clickable element 5, while a gap
// gives 0.
TEST_F(SourceCellTest, HitTestsAnswerByPart) {
  cell->setStringValue("Title");
  cell->setLeftImage(solidImage({40, 40}));
  auto plain = element(0, 2, 0, "4");
  auto clickable = element(0, 2, 0, "12");
  clickable->setEventHandlerMask(QNSourceObjectCellElementEventClick);
  cell->setElements({plain, clickable});
  const auto rects = elementRects();
  const auto f = frames();
  const auto hit = [&](platform::Point point) {
    // Mouse events carry window coordinates, so the point is converted out of the view first; the
    // cell has to convert it back.
    const platform::Point inWindow = view->convertPointToView(point, nullptr);
    const auto event = platform::UIEvent::mouseEventWithType(
        platform::kUIEventTypeLeftMouseDown, inWindow, 0, 0, window->windowNumber(), 1, 1);
    return cell->hitTestForEvent(*event, view->bounds(), *view);
  };
  EXPECT_EQ(hit({platform::midX(f.text), 12}), 3u);
  // Switching off editing takes away only the 2; the title remains content.
  cell->setTitleIsEditable(false);
  EXPECT_EQ(hit({platform::midX(f.text), 12}), 1u);
  EXPECT_EQ(hit({12, 12}), 5u);  // the image
  EXPECT_EQ(hit({platform::midX(rects[0]), 12}), 1u);
  EXPECT_EQ(hit({platform::midX(rects[1]), 12}), 5u);
  // Neighbouring elements are 8 points apart, so 4 points past the first one is the middle of the
  // gap.
  EXPECT_EQ(hit({platform::maxX(rects[0]) + 4, 12}), 0u);  // between the elements
}

TEST_F(SourceCellTest, TheBylineIsWhiteInAHighlightedCellWithoutTouchingItsAttributes) {
  cell->setStringValue("Title");
  cell->setByline("Byline");
  cell->setHighlighted(true);
  const platform::Value attributes = cell->bylineTextAttributes();
  platform::testing::DrawingCanvas canvas({300, 24}, 1, true);
  cell->drawWithFrame(view->bounds(), *view);
  const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  // The title is drawn before the byline, so index 1 is the byline in both passes.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, "Byline");
  EXPECT_EQ(texts[1].color, (std::array<double, 4>{1, 1, 1, 1}));
  // The white must be applied to something other than the cell's stored attributes; otherwise the
  // second drawing would stay white.
  EXPECT_EQ(cell->bylineTextAttributes(), attributes);
  // Without clearing, index 1 would still be the white byline of the first pass.
  canvas.recorder().clear();
  cell->setHighlighted(false);
  cell->drawWithFrame(view->bounds(), *view);
  EXPECT_NEAR(canvas.opsOfKind(DrawingOpKind::Text).at(1).color[0], 0.4, 1e-6);
}

TEST_F(SourceCellTest, DrawingCountsTheHoveredElementsAndDrawsThePressedOne) {
  cell->setStringValue("Row");
  auto hoverBadge = element(1, 2, 0, "5");
  cell->setElements({hoverBadge});
  // The elements were changed on the cell directly. The view's areas are rebuilt so that moving
  // onto the new badge produces an entered event.
  window->invalidateTrackingAreas();
  const Rect badge = elementRects().at(0);
  hover(badge);
  EXPECT_TRUE(view->mouseCurrentlyHovering());
  platform::testing::DrawingCanvas canvas({300, 24}, 1, true);
  cell->drawWithFrame(view->bounds(), *view);
  // Drawing sets this count, so it is read only after a draw.
  EXPECT_EQ(cell->enteredMouseTrackingRects(), 1);
  ASSERT_EQ(canvas.opsOfKind(DrawingOpKind::Fill).size(), 1u);  // the pill while hovered
  parkMouse();
  canvas.recorder().clear();
  cell->drawWithFrame(view->bounds(), *view);
  // The count starts again with each draw, so it falls back to 0 and does not add up over passes.
  EXPECT_EQ(cell->enteredMouseTrackingRects(), 0);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::Fill).empty());
}

// Adds one clickable element and a listening delegate to the cell. The element's rect is worked
// out once here, so a test that changes the layout has to compute it again.
class PressTest : public SourceCellTest {
 protected:
  void SetUp() override {
    // The cell and the view used below are made by the base set-up, so it has to run first.
    SourceCellTest::SetUp();
    cell->setStringValue("Row");
    cell->setDelegate(listener);
    button = element(4, 2, 0, "Open");
    button->setEventHandlerMask(QNSourceObjectCellElementEventHover |
                                QNSourceObjectCellElementEventClick);
    cell->setElements({button});
    target = elementRects().at(0);
  }
  platform::Point centre() const { return {platform::midX(target), platform::midY(target)}; }

  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<QNSourceObjectCellElement> button;
  Rect target;
};

TEST_F(PressTest, DraggingOutAndBackMovesThePressedLookAndOnlyAReleaseInsideClicks) {
  std::vector<Rect> clicked;
  // Returning false passes the click on to the delegate. The rect is copied inside the action
  // because it is reset once the click is over.
  button->setElementAction([&](QNSourceObjectCell& c, QNSourceObjectCellElement&, platform::View&) {
    clicked.push_back(c.clickedRect());
    return false;
  });
  // The press, the drags and the release are queued together, and nothing runs before dispatch():
  // tracking the press takes the later events from the queue itself.
  driver->press(view.get(), centre());
  // y = 60 is well outside the 24-point view, so the pressed look has to go.
  driver->drag(view.get(), {centre().x, 60});  // out
  driver->drag(view.get(), centre());          // back in: seen at the next event
  driver->drag(view.get(), centre());
  driver->release(view.get(), centre());
  driver->dispatch();
  EXPECT_EQ(listener->clicked, (std::vector<std::string>{"Open"}));
  EXPECT_EQ(clicked, (std::vector<Rect>{target}));  // pressed while the action ran
  // The pressed rect is cleared after the release, so later drawing does not show the element as
  // held down.
  EXPECT_EQ(cell->clickedRect(), Rect{});

  // Released outside: no click.
  driver->press(view.get(), centre());
  driver->drag(view.get(), {centre().x, 60});
  driver->release(view.get(), {centre().x, 60});
  driver->dispatch();
  // The one click is the one from the first half; the release outside added none.
  EXPECT_EQ(listener->clicked.size(), 1u);
  EXPECT_EQ(cell->clickedRect(), Rect{});
}

TEST_F(PressTest, AnActionThatTakesTheClickKeepsItFromTheDelegate) {
  int actions = 0;
  button->setElementAction([&](QNSourceObjectCell&, QNSourceObjectCellElement&, platform::View&) {
    ++actions;
    // True means the action has dealt with the click, and the delegate is not told.
    return true;
  });
  driver->click(view.get(), centre());
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(listener->clicked.empty());
  // The image reports to the delegate.
  cell->setLeftImage(solidImage({40, 40}));
  // The middle of the image's box, which covers 2 to 22 in both directions.
  driver->click(view.get(), {12, 12});
  EXPECT_EQ(listener->clicked, (std::vector<std::string>{"image"}));
  // An element without the click bit is not a target.
  button->setEventHandlerMask(QNSourceObjectCellElementEventHover);
  // Computed again because the image has changed the cell's layout since the set-up.
  const Rect moved = elementRects().at(0);
  driver->click(view.get(), {platform::midX(moved), platform::midY(moved)});
  // Only the image's click is in the list, so the element's press reached neither the delegate nor
  // the action.
  EXPECT_EQ(listener->clicked.size(), 1u);
  EXPECT_EQ(actions, 1);
}

TEST_F(SourceCellTest, TrackingAreasCoverHoverElementsAndTheCellForHoverOnlyOnes) {
  cell->setStringValue("Row");
  // Keeps a rect for the element that is hidden at the moment, so it can have an area of its own.
  cell->setIgnoreInvisibleElements(false);
  auto shownOnHover = element(0, 2, 0, "1", QNSourceObjectCellElementVisibilityOnHover);
  auto plain = element(2, 2, 0, "2");
  auto badge = element(1, 2, 0, "3");
  cell->setElements({shownOnHover, plain, badge});
  const auto rects = elementRects();
  auto hostView = std::make_shared<platform::View>(makeRect(0, 0, 300, 24));
  // The areas go to the view passed in, not to the cell's own view. The point lies outside the
  // frame, and the user info carries row 4 and column 1 into each area.
  cell->addTrackingAreasForSourceView(*hostView, makeRect(0, 0, 300, 24), {-5, -5},
                                      QNSourceViewCategory::sourceUserInfo(4, 1));
  const auto& areas = hostView->trackingAreas();
  ASSERT_EQ(areas.size(), 3u);
  struct Expected {
    Rect rect;
    std::int64_t offset;
  };
  // The whole cell comes first with offset −1, since it stands for no element. The others carry
  // their index in the element list, not among the areas: the second element has no area, so the
  // offsets go from 0 to 2.
  const Expected expected[] = {{makeRect(0, 0, 300, 24), -1}, {rects[0], 0}, {rects[2], 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(areas[i]->rect(), expected[i].rect) << i;
    EXPECT_EQ(areas[i]->options(), 0x481u);
    EXPECT_EQ(areas[i]->owner().get(), hostView.get());
    const auto& info = areas[i]->userInfo().asDictionary();
    EXPECT_EQ(info.at(platform::Value(kSourceObjectCellElementOffsetKey)).integerValue(),
              expected[i].offset);
    EXPECT_EQ(info.at(platform::Value(kSourceObjectCellRowKey)).integerValue(), 4);
    EXPECT_EQ(info.at(platform::Value(kSourceObjectCellColumnKey)).integerValue(), 1);
  }
}

}  // namespace source_cell_test
