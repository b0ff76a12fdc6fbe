// The container view's drawing order and its hover tracking, and the table
// hover views, driven through synthetic mouse moves.
#include <gtest/gtest.h>

#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNTableHoverViews.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::EdgeInsets;
using platform::makeRect;
using platform::Rect;
using platform::testing::DrawingCanvas;

// Lists what was painted, in order. Clips are left out because they put nothing on the canvas, so
// the expected lists below need not say where the view clips.
std::vector<DrawingOpKind> kindsOf(const DrawingCanvas& canvas) {
  std::vector<DrawingOpKind> kinds;
  for (const auto& op : canvas.ops()) {
    if (op.kind != DrawingOpKind::Clip && op.kind != DrawingOpKind::ClipRect) {
      kinds.push_back(op.kind);
    }
  }
  return kinds;
}

// Each case turns on a different mix of fill, gradient and border and compares the whole sequence
// of painting operations. The sequence matters because later operations cover earlier ones: the
// callback comes last and so draws on top of everything.
TEST(QNContainerViewTest, DrawsFillGradientBorderThenTheCallbackInItsOrder) {
  using K = DrawingOpKind;
  struct DrawCase {
    const char* name;
    bool color, gradient, border;
    EdgeInsets width;
    QNCornerRadius radius;
    std::vector<K> kinds;
  };
  // The widths run top, left, bottom, right. In uneven, neighbouring sides differ (1 against 2),
  // so one stroked outline cannot serve and four separate bands are needed even when the corners
  // are round.
  const EdgeInsets none{}, two{2, 2, 2, 2}, uneven{1, 2, 1, 2};
  const QNCornerRadius square{}, round{5, 5, 5, 5};
  for (const DrawCase& c : {
           DrawCase{"nothing set: only the callback", false, false, false, none, square, {K::Text}},
           DrawCase{"colour, square", true, false, false, none, square, {K::FillRect, K::Text}},
           DrawCase{"colour and gradient",
                    true,
                    true,
                    false,
                    none,
                    square,
                    {K::FillRect, K::LinearGradient, K::Text}},
           DrawCase{"square with bands",
                    false,
                    false,
                    true,
                    uneven,
                    square,
                    {K::FillRect, K::FillRect, K::FillRect, K::FillRect, K::Text}},
           DrawCase{"rounded, one width: one outline",
                    true,
                    false,
                    true,
                    two,
                    round,
                    {K::Fill, K::Stroke, K::Text}},
           DrawCase{"rounded, uneven widths: fill and bands",
                    true,
                    false,
                    true,
                    uneven,
                    round,
                    {K::Fill, K::FillRect, K::FillRect, K::FillRect, K::FillRect, K::Text}},
           DrawCase{"rounded, widths zero: thinnest outline, no bands",
                    false,
                    false,
                    true,
                    none,
                    round,
                    {K::Stroke, K::Text}},
       }) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<QNContainerView>(makeRect(0, 0, 100, 40));
    if (c.color) view->setBackgroundColor(platform::Color::rgb(1, 0, 0));
    if (c.gradient) {
      view->setBackgroundGradient(
          platform::Gradient::make(platform::Color::white(0), platform::Color::white(1)));
    }
    if (c.border) view->setBorderColor(platform::Color::rgb(0, 0, 1));
    // Set in every case, also without a border colour. The colour case with no width and the
    // rounded case with zero width show that a border needs a colour, and that rounded corners
    // still get an outline at width zero.
    view->setBorderWidth(c.width);
    view->setCornerRadius(c.radius);
    // The callback marks its place in the order with a text run.
    view->setDrawRectBlock([](QNContainerView&, const Rect&) {
      platform::StringDrawing::drawAtPoint("cb", {0, 0}, platform::Value());
    });
    DrawingCanvas canvas({100, 40});
    // This dirty rect touches no edge of the view, yet the border cases still expect all four
    // bands: they are drawn whatever part is dirty.
    view->drawRect(makeRect(10, 10, 20, 20));
    EXPECT_EQ(kindsOf(canvas), c.kinds);
  }
}

// Where the test above looks at the order, this one looks at the exact rects. Each block uses a
// fresh view, so no colour, width or inset carries over.
TEST(QNContainerViewTest, GeometryOfFillsOutlinesAndBands) {
  // Square: the dirty rect is filled, not the bounds.
  {
    auto view = std::make_shared<QNContainerView>(makeRect(0, 0, 100, 40));
    view->setBackgroundColor(platform::Color::rgb(1, 0, 0));
    DrawingCanvas canvas({100, 40});
    view->drawRect(makeRect(10, 10, 20, 20));
    EXPECT_EQ(canvas.filledRects(), (std::vector<Rect>{makeRect(10, 10, 20, 20)}));
  }
  // One width of 2: the outline is inset by 1 and stroked 2 wide.
  {
    auto view = std::make_shared<QNContainerView>(makeRect(0, 0, 100, 40));
    view->setBorderColor(platform::Color::rgb(0, 0, 1));
    // A stroke lies half on each side of its path. Moving the path in by 2 / 2 = 1 keeps the whole
    // line inside the bounds, which leaves 100 - 2 = 98 by 40 - 2 = 38.
    view->setBorderWidth({2, 2, 2, 2});
    view->setCornerRadius({4, 4, 4, 4});
    DrawingCanvas canvas({100, 40});
    view->drawRect(view->bounds());
    const auto strokes = canvas.opsOfKind(DrawingOpKind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].lineWidth, 2);
    const Rect r = strokes[0].rect;  // arcs carry rounding
    EXPECT_NEAR(r.origin.x, 1, 1e-9);
    EXPECT_NEAR(r.origin.y, 1, 1e-9);
    EXPECT_NEAR(r.size.width, 98, 1e-9);
    EXPECT_NEAR(r.size.height, 38, 1e-9);
  }
  // Insets move the bands in: top and bottom 10 shorter at each end.
  {
    auto view = std::make_shared<QNContainerView>(makeRect(0, 0, 100, 40));
    view->setBorderColor(platform::Color::rgb(0, 0, 1));
    view->setBorderWidth({1, 0, 1, 0});
    // The insets of 10 belong to the left and right, so they shorten the horizontal bands: x = 10
    // and width 100 - 10 - 10 = 80. The first band lies at y = 40 - 1 = 39, the second at 0. The
    // left and right bands have width 0 and leave no filled rect.
    view->setBorderInsets({0, 10, 0, 10});
    DrawingCanvas canvas({100, 40});
    view->drawRect(view->bounds());
    EXPECT_EQ(canvas.filledRects(),
              (std::vector<Rect>{makeRect(10, 39, 80, 1), makeRect(10, 0, 80, 1)}));
  }
}

TEST(QNContainerViewTest, RoundedOutlineRoundsOnlyCornersWithARadius) {
  // {5, 5, 0, 0}: the two maximum-y corners are arcs, the others lines.
  auto path = QNContainerView::bezierPathWithRoundedRect(makeRect(0, 0, 100, 40), {5, 5, 0, 0});
  std::vector<platform::PathElementType> types;
  for (const auto& e : path->elements()) types.push_back(e.type);
  using T = platform::PathElementType;
  EXPECT_EQ(types.front(), T::MoveTo);
  EXPECT_EQ(types.back(), T::ClosePath);
  // The outline starts in the middle of the maximum-y edge, at x = 100 / 2, and not at a corner,
  // so every corner is reached from a straight stretch.
  EXPECT_EQ(path->elements().front().points[0], (platform::Point{50, 40}));
  const Rect bounds = path->bounds();
  EXPECT_EQ(bounds, makeRect(0, 0, 100, 40));
  // Bottom-left and bottom-right stay square: their corner points are on the path.
  auto hasPoint = [&](platform::Point p) {
    // Only the ends of straight lines count. The starting point and the points of curves are
    // passed over, so a match means that a line runs right into the corner.
    for (const auto& e : path->elements()) {
      if (e.type == T::LineTo && e.points[0] == p) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasPoint({0, 0}));
  EXPECT_TRUE(hasPoint({100, 0}));
  // An arc cuts these two corners off, so no line may end at the corner point itself, even though
  // the bounds still reach it.
  EXPECT_FALSE(hasPoint({0, 40}));
  EXPECT_FALSE(hasPoint({100, 40}));
}

// Each change is made on a new view whose redraw flag was cleared. Radii and widths are compared
// with the old value first. The gradient and the insets are stored without a redraw request, so a
// caller who changes them on a visible view has to ask for one.
TEST(QNContainerViewTest, OnlyChangesThatShowRedraw) {
  struct RedrawCase {
    const char* name;
    std::function<void(QNContainerView&)> change;
    bool redraws;
  };
  for (const RedrawCase& c : {
           // A new view has zero radii, so setting zero again is no change.
           RedrawCase{"same radii", [](QNContainerView& v) { v.setCornerRadius({}); }, false},
           RedrawCase{"new radii",
                      [](QNContainerView& v) {
                        // One differing corner is enough to make the radii count as new.
                        v.setCornerRadius({1, 0, 0, 0});
                      },
                      true},
           RedrawCase{"same widths", [](QNContainerView& v) { v.setBorderWidth({}); }, false},
           RedrawCase{"new widths",
                      [](QNContainerView& v) {
                        v.setBorderWidth({0, 1, 0, 0});
                      },
                      true},
           RedrawCase{"gradient",
                      [](QNContainerView& v) {
                        v.setBackgroundGradient(platform::Gradient::make(
                            platform::Color::white(0), platform::Color::white(1)));
                      },
                      false},
           RedrawCase{"insets",
                      [](QNContainerView& v) {
                        v.setBorderInsets({1, 1, 1, 1});
                      },
                      false},
           RedrawCase{"colour",
                      [](QNContainerView& v) { v.setBackgroundColor(platform::Color::white(1)); },
                      true},
       }) {
    SCOPED_TRACE(c.name);
    QNContainerView view(makeRect(0, 0, 10, 10));
    // Cleared after construction, so the flag read below can only come from the change under test.
    view.setNeedsDisplay(false);
    c.change(view);
    EXPECT_EQ(view.needsDisplay(), c.redraws);
  }
}

// Gives the hover tests a key window, a driver for mouse moves and two helpers: one places the
// pointer silently, the other counts tracking areas by their key. The tests add their own views.
class QNHoverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
  }
  // Moves the pointer without an event, as if it had been there all along.
  void placePointer(platform::Point inWindow) {
    // The move sets the pointer's position but also queues events. Discarding them leaves only the
    // position, which is what an update of the tracking areas looks at.
    driver->moveMouse(nullptr, inWindow);
    platform::Application::sharedApplication()->discardEventsMatchingMask(~0ull);
  }
  // Counting by key keeps areas added by others out of the result, so a test can tell a replaced
  // area from a piled-up one.
  std::size_t areasWithKey(const platform::View& view, const char* key) {
    std::size_t n = 0;
    for (const auto& area : view.trackingAreas())
      n += area->userInfo().contains(platform::Value(key));
    return n;
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
};

// The tracking area exists only while a hover callback is set. The test goes through the view's
// life in order: no callback, a callback set under the pointer, moves out and in, and the callback
// removed.
TEST_F(QNHoverFixture, ContainerTracksHoverOnlyWithACallback) {
  auto view = std::make_shared<QNContainerView>(makeRect(50, 50, 100, 100));
  window->contentView()->addSubview(view);
  driver->moveMouse(view.get(), {10, 10});
  // The pointer is now inside the view, but without an area nothing reports it and the flag stays
  // false.
  driver->dispatch();
  EXPECT_FALSE(view->isHovered());
  EXPECT_EQ(areasWithKey(*view, kQNContainerViewTrackingAreaKey), 0u);

  // Set while the mouse is inside: hovered at once, the callback called.
  std::vector<bool> seen;
  // The callback runs inside this very call, with the flag already true. Whatever it captures must
  // be ready beforehand, as seen is.
  view->setHoverAction([&](QNContainerView& v) { seen.push_back(v.isHovered()); });
  EXPECT_TRUE(view->isHovered());
  EXPECT_EQ(seen, (std::vector<bool>{true}));
  ASSERT_EQ(areasWithKey(*view, kQNContainerViewTrackingAreaKey), 1u);

  driver->moveMouse(nullptr, {5, 5});
  // Leaving and coming back add false and true to the entry made by the setter. The pointer ends
  // inside the view, which the last check relies on.
  driver->moveMouse(view.get(), {20, 20});
  driver->dispatch();
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

  // Removing the callback clears the flag.
  view->setHoverAction(nullptr);
  // The pointer is still at (20, 20) inside the view, so the flag was cleared by the removal and
  // not by an exit.
  EXPECT_FALSE(view->isHovered());
}

// Without a draw callback, hovering leaves the redraw flag alone; with one, the callback may draw
// differently and has to run again. The flag is set directly on a view outside the window, so no
// tracking takes part.
TEST_F(QNHoverFixture, HoveredContainerRedrawsOnlyWithADrawCallback) {
  for (bool withDraw : {false, true}) {
    SCOPED_TRACE(withDraw);
    QNContainerView view(makeRect(0, 0, 10, 10));
    if (withDraw) view.setDrawRectBlock([](QNContainerView&, const Rect&) {});
    view.setNeedsDisplay(false);
    view.setIsHovered(true);
    EXPECT_EQ(view.needsDisplay(), withDraw);
  }
}

// The cell covers y from 0 to 50 and the row from 100 to 150, so one pointer can be inside one
// view and outside the other. Both classes follow the same rule: an update swaps their own area
// and sets the flag from the pointer's position.
TEST_F(QNHoverFixture, TableHoverViewsKeepOneAreaAndFollowTheMouse) {
  auto cell = std::make_shared<QNTableCellHoverView>(makeRect(0, 0, 100, 50));
  auto row = std::make_shared<QNTableRowHoverView>(makeRect(0, 100, 100, 50));
  window->contentView()->addSubview(cell);
  window->contentView()->addSubview(row);
  // Another area of the view's own stays through updates.
  cell->addTrackingArea(std::make_shared<platform::TrackingArea>(
      cell->bounds(), platform::kTrackingMouseMoved, cell, platform::Value()));
  placePointer({10, 10});
  for (int i = 0; i < 3; ++i) {
    cell->updateTrackingAreas();
    row->updateTrackingAreas();
  }
  EXPECT_EQ(areasWithKey(*cell, kQNTableCellHoverViewTrackingAreaKey), 1u);
  // Two areas remain after three updates: the cell's own and the mouse-moved one added above. The
  // update removes by key and does not empty the list.
  EXPECT_EQ(cell->trackingAreas().size(), 2u);
  EXPECT_EQ(areasWithKey(*row, kQNTableRowHoverViewTrackingAreaKey), 1u);
  // Inside at the update: the area assumes inside.
  EXPECT_TRUE(cell->isHovered());
  EXPECT_FALSE(row->isHovered());
  EXPECT_EQ(cell->trackingAreas().back()->options(), 0x583u);
  // The cell's 0x583 and the row's 0x483 differ by 0x100, the bit for assuming inside. It is set
  // only for the view that had the pointer in it at the update. The area made by the update is the
  // last in the list.
  EXPECT_EQ(row->trackingAreas().back()->options(), 0x483u);

  // A single move leaves the cell and enters the row. The cell's exit arrives although no entered
  // event came before it, because its area assumed the mouse inside.
  driver->moveMouse(nullptr, {10, 120});
  driver->dispatch();
  EXPECT_FALSE(cell->isHovered());
  EXPECT_TRUE(row->isHovered());
}

}  // namespace
