/*
 * Tests views from geometry to drawing, and the windows and screens they live in. Coordinates have
 * their origin at the bottom left unless a view is flipped, and most expected numbers follow from
 * that. Small subclasses of View leave a trace in public fields, such as draw counts, which the
 * tests read after rendering or display. Events and state are driven directly through the views
 * and windows, without a running application.
 */
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/Displays.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// Fills its bounds with its colour and counts its draws.
class SwatchView : public View {
 public:
  SwatchView(Rect frame, std::shared_ptr<const Color> color)
      : View(frame), color_(std::move(color)) {}
  void drawRect(const Rect&) override {
    ++draws;
    auto context = GraphicsContext::currentContext();
    context->setFillColor(*color_);
    context->fillRect(bounds());
    // Kept for the test to read later, since the context is current only during the drawing.
    flippedWhenDrawn = context->isFlipped();
  }
  int draws = 0;
  bool flippedWhenDrawn = false;

 private:
  std::shared_ptr<const Color> color_;
};

// Accepts the first responder role, which a plain View declines.
class FocusView : public View {
 public:
  using View::View;
  bool acceptsFirstResponder() const override { return true; }
};

class ViewTest : public UITest {};

TEST_F(ViewTest, ConversionHonoursFrameBoundsAndFlipping) {
  auto root = std::make_shared<View>(makeRect(0, 0, 200, 100));
  auto child = std::make_shared<View>(makeRect(10, 20, 50, 40));
  root->addSubview(child);
  EXPECT_EQ(child->convertPointToView({0, 0}, root.get()), (Point{10, 20}));
  child->setFlipped(true);
  // A flipped child's origin is its top left: y = 20 + 40 in the parent.
  EXPECT_EQ(child->convertPointToView({0, 0}, root.get()), (Point{10, 60}));
  EXPECT_EQ(child->convertPointFromView({10, 60}, root.get()), (Point{0, 0}));
  // Moving the bounds origin renames the child's corner from (0, 0) to (5, 5); its place in the
  // parent stays the same.
  child->setBoundsOrigin({5, 5});
  EXPECT_EQ(child->convertPointToView({5, 5}, root.get()), (Point{10, 60}));
  // In the flipped child the square reaches from 0 to 10 points below the top edge. That edge is
  // at y = 60 in the parent, so the square covers 50 to 60 there and its origin is y = 50.
  EXPECT_EQ(child->convertRectToView(makeRect(5, 5, 10, 10), root.get()), makeRect(10, 50, 10, 10));
}

// Tips are kept by tag: one moves or goes without the others changing,
// and the list answers in the order they were added.
TEST_F(ViewTest, ToolTipsMoveAndGoByTag) {
  auto view = std::make_shared<View>(makeRect(0, 0, 100, 100));
  const auto a = view->addToolTipRect(makeRect(0, 0, 10, 10), "a");
  const auto b = view->addToolTipRect(makeRect(0, 10, 10, 10), "b");
  const auto c = view->addToolTipRect(makeRect(0, 20, 10, 10), "c");
  // Writes each tip as text@y, so one comparison covers the text, the position and the order.
  auto listed = [&view] {
    std::vector<std::string> tips;
    for (const auto& tip : view->toolTipRects())
      tips.push_back(tip.text + "@" + std::to_string(static_cast<int>(tip.rect.origin.y)));
    return tips;
  };
  EXPECT_TRUE(view->setToolTipRect(b, makeRect(0, 50, 10, 10), "b2"));
  view->removeToolTip(a);
  EXPECT_EQ(listed(), (std::vector<std::string>{"b2@50", "c@20"}));
  // A tag that went (or never was) names nothing, and stays gone.
  EXPECT_FALSE(view->setToolTipRect(a, makeRect(0, 0, 1, 1), "again"));
  EXPECT_FALSE(view->setToolTipRect(c + 1, makeRect(0, 0, 1, 1), "never"));
  const auto d = view->addToolTipRect(makeRect(0, 30, 10, 10), "d");
  // Tag a is free by now but is not handed out again; otherwise its old holder could change the
  // new tip.
  EXPECT_GT(d, c);
  EXPECT_EQ(listed(), (std::vector<std::string>{"b2@50", "c@20", "d@30"}));
  view->removeAllToolTips();
  EXPECT_TRUE(view->toolTipRects().empty());
  EXPECT_FALSE(view->setToolTipRect(d, makeRect(0, 0, 1, 1), "d"));
}

// A view that leaves a tip a move behind pays it when the tips are read.
class OwingTipsView : public View {
 public:
  using View::View;
  std::int64_t tag = 0;
  double owed = 0;
  int settled = 0;

 protected:
  void settleToolTipRects() override {
    ++settled;
    // The count above rises even when nothing is owed, so it tells how often the tips were
    // settled, not how often one moved.
    if (owed == 0) return;
    setToolTipRect(tag, makeRect(0, owed, 10, 10), "late");
    owed = 0;
  }
};

TEST_F(ViewTest, ReadingTheToolTipsSettlesThemFirst) {
  auto view = std::make_shared<OwingTipsView>(makeRect(0, 0, 100, 100));
  view->tag = view->addToolTipRect(makeRect(0, 0, 10, 10), "late");
  view->owed = 40;
  // The list is read once and kept, because another read would settle again and spoil the count
  // below.
  const auto tips = view->toolTipRects();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].rect, makeRect(0, 40, 10, 10));
  // Exactly one also shows that adding a tip, and moving one from within the settling, do not
  // settle by themselves.
  EXPECT_EQ(view->settled, 1);
}

TEST_F(ViewTest, HitTestFindsTheTopmostVisibleView) {
  auto root = std::make_shared<View>(makeRect(0, 0, 100, 100));
  auto back = std::make_shared<View>(makeRect(0, 0, 50, 50));
  auto front = std::make_shared<View>(makeRect(25, 25, 50, 50));
  root->addSubview(back);
  root->addSubview(front);
  // The point lies in both subviews, 0 to 50 and 25 to 75; the one added later is on top.
  EXPECT_EQ(root->hitTest({30, 30}), front.get());
  EXPECT_EQ(root->hitTest({10, 10}), back.get());
  EXPECT_EQ(root->hitTest({90, 10}), root.get());
  EXPECT_EQ(root->hitTest({150, 10}), nullptr);
  front->setHidden(true);
  // The hidden view lets the hit through to the view behind it.
  EXPECT_EQ(root->hitTest({30, 30}), back.get());
  EXPECT_TRUE(front->isHiddenOrHasHiddenAncestor());
}

TEST_F(ViewTest, SubviewsMoveBetweenParentsAndNeverContainTheirAncestors) {
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  a->addSubview(b);
  b->addSubview(c);
  c->addSubview(a);  // a cycle: refused
  EXPECT_EQ(a->superview(), nullptr);
  // Adding c to a new parent takes it out of b first, so it never has two parents.
  a->addSubview(c);
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(c->superview(), a.get());
  // The responder chain runs from a view to its superview.
  EXPECT_EQ(c->nextResponder(), a);
  c->removeFromSuperview();
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{b}));
}

TEST_F(ViewTest, RenderingDrawsSubviewsFlippedHiddenAndTranslucent) {
  auto root = std::make_shared<SwatchView>(makeRect(0, 0, 40, 20), Color::rgb(1, 1, 1));
  auto red = std::make_shared<SwatchView>(makeRect(0, 0, 10, 10), Color::rgb(1, 0, 0));
  auto hidden = std::make_shared<SwatchView>(makeRect(20, 0, 10, 10), Color::rgb(0, 0, 1));
  auto faded = std::make_shared<SwatchView>(makeRect(30, 10, 10, 10), Color::rgb(0, 0, 0));
  red->setFlipped(true);
  hidden->setHidden(true);
  faded->setAlphaValue(0.5);
  for (const auto& v : {red, hidden, faded}) root->addSubview(v);
  // At scale 2 the 40 × 20 points become 80 × 40 pixels, and pixel rows count from the top, so row
  // 38 is near the bottom edge.
  auto bitmap = root->renderToBitmap(2);
  ASSERT_EQ(bitmap->pixelsWide(), 80);
  EXPECT_EQ(pixelOf(*bitmap, 2, 38), (std::array<int, 4>{255, 0, 0, 255}));  // bottom left
  // Pixel 50 is x = 25 in points, inside the hidden view's 20 to 30, so the root's white must show
  // there.
  EXPECT_EQ(pixelOf(*bitmap, 50, 38), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_NEAR(pixelOf(*bitmap, 70, 2)[0], 128, 1);  // half black over white, top right
  EXPECT_EQ(hidden->draws, 0);
  EXPECT_TRUE(red->flippedWhenDrawn);
  EXPECT_FALSE(root->flippedWhenDrawn);
  // Rendering also clears the mark that a view needs display.
  EXPECT_FALSE(red->needsDisplay());
}

TEST_F(ViewTest, ScreensComeFromTheHostDisplays) {
  Displays::setDisplays({{1, makeRect(0, 0, 1440, 900), 2}, {2, makeRect(1440, 0, 1920, 1080), 1}});
  auto screens = Screen::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(Screen::mainScreen()->frame(), makeRect(0, 0, 1440, 900));
  // The host counts y downwards from the main display's top, screens count upwards from its
  // bottom: 900 - (0 + 1080) = -180.
  EXPECT_EQ(screens[1]->frame(), makeRect(1440, -180, 1920, 1080));
  // The visible height is 22 less than 900; the origin stays at 0, so the strip is taken from the
  // top.
  EXPECT_EQ(Screen::mainScreen()->visibleFrame(), makeRect(0, 0, 1440, 878));
  auto window = Window::make(makeRect(1500, 100, 200, 100));
  // The window's x of 1500 lies beyond 1440, where the second display begins, so it takes that
  // display's scale of 1.
  EXPECT_EQ(window->screen()->displayID(), 2u);
  EXPECT_EQ(window->backingScaleFactor(), 1);
}

TEST_F(ViewTest, KeyAndMainMoveWithTheirNotifications) {
  auto first = Window::make(makeRect(0, 0, 100, 100));
  auto second = Window::make(makeRect(0, 0, 100, 100));
  std::vector<std::string> heard;
  auto& center = NotificationCenter::defaultCenter();
  for (const char* name : {kWindowDidBecomeKeyNotification, kWindowDidResignKeyNotification,
                           kWindowDidBecomeMainNotification, kWindowDidResignMainNotification}) {
    // Passing no object hears both windows, and the owner lets all four observers be removed in
    // one call.
    center.addObserver(
        name, nullptr,
        [&heard, &first](const Notification& n) {
          // Drops the first eight characters of the name and adds a digit for the window; a sender
          // other than the first counts as 2.
          heard.push_back(n.name.substr(8) + (n.object == first ? "1" : "2"));
        },
        this);
  }
  first->makeKeyAndOrderFront();
  // Moves the key state alone, so the first window remains main and no main notification follows.
  second->makeKeyWindow();
  EXPECT_TRUE(second->isKeyWindow());
  EXPECT_TRUE(first->isMainWindow());
  EXPECT_EQ(heard,
            (std::vector<std::string>{"DidBecomeKeyNotification1", "DidBecomeMainNotification1",
                                      "DidResignKeyNotification1", "DidBecomeKeyNotification2"}));
  second->orderOut();
  // Ordering out the key window leaves no key window; the state does not pass back to the first.
  EXPECT_EQ(Window::keyWindow(), nullptr);
  // The observers refer to local variables of this test, so they must go before it returns.
  center.removeObserversOwnedBy(this);
}

TEST_F(ViewTest, FirstResponderNeedsAViewThatAccepts) {
  auto window = Window::make(makeRect(0, 0, 100, 100));
  auto plain = std::make_shared<View>(makeRect(0, 0, 10, 10));
  auto field = std::make_shared<FocusView>(makeRect(0, 0, 10, 10));
  window->contentView()->addSubview(plain);
  window->contentView()->addSubview(field);
  // A window starts out as its own first responder.
  EXPECT_EQ(window->firstResponder(), window);
  EXPECT_FALSE(window->makeFirstResponder(plain));
  EXPECT_TRUE(window->makeFirstResponder(field));
  EXPECT_EQ(window->firstResponder(), field);
  EXPECT_EQ(field->window(), window);
  // Passing null gives the role back to the window.
  EXPECT_TRUE(window->makeFirstResponder(nullptr));
  EXPECT_EQ(window->firstResponder(), window);
}

TEST_F(ViewTest, WindowDisplaysAtTheBackingScaleOnlyWhenNeeded) {
  auto window = Window::make(makeRect(100, 100, 30, 20));
  auto swatch = std::make_shared<SwatchView>(makeRect(0, 0, 10, 10), Color::rgb(0, 1, 0));
  window->contentView()->addSubview(swatch);
  window->displayIfNeeded();
  ASSERT_NE(window->backingBitmap(), nullptr);
  EXPECT_EQ(window->backingBitmap()->pixelsWide(), 60);  // the default display is 2x
  EXPECT_EQ(swatch->draws, 1);
  window->displayIfNeeded();
  // Nothing was marked in between, so the second call draws nothing.
  EXPECT_EQ(swatch->draws, 1);
  swatch->setNeedsDisplay(true);
  window->displayIfNeeded();
  EXPECT_EQ(swatch->draws, 2);
  // The window's origin is subtracted: 110 - 100 = 10 and 105 - 100 = 5.
  EXPECT_EQ(window->convertRectFromScreen(makeRect(110, 105, 1, 1)), makeRect(10, 5, 1, 1));
  // A null view stands for the window's coordinates. The swatch sits at the origin, so the point
  // is unchanged, and lying outside the 10 × 10 swatch does not clip it.
  EXPECT_EQ(swatch->convertPointFromView({15, 5}, nullptr), (Point{15, 5}));
}

}  // namespace
}  // namespace platform::testing
