// The window-buttons view in and out of a window, its row and column
// layouts and group hover, and the embedded scroll view's wheel hand-off.
#include <gtest/gtest.h>

#include "QNKit/controls/QNEmbeddedScrollView.h"
#include "QNKit/controls/QNWindowButtonsView.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Scroller.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace {

using platform::makeRect;
using platform::WindowButtonKind;

// A standard window with all three title bar buttons, made key and brought to the front.
std::shared_ptr<platform::Window> titledWindow() {
  const auto mask = platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
                    platform::kWindowStyleMaskMiniaturizable | platform::kWindowStyleMaskResizable;
  auto window = platform::Window::makeWithContentRect(makeRect(100, 100, 400, 300), mask);
  window->makeKeyAndOrderFront();
  return window;
}

TEST(QNWindowButtonsViewTest, TakesOverTheWindowsButtonsWhileInIt) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    auto window = titledWindow();
    // The window's own button is fetched before the view goes in, so the same object can be
    // checked while the view is there and after it has left.
    auto own = window->standardWindowButton(WindowButtonKind::Close);
    ASSERT_TRUE(own);
    auto view = std::make_shared<QNWindowButtonsView>(makeRect(10, 10, 80, 20));
    view->setKeepSystemProvidedWindowButtons(keep);
    window->contentView()->addSubview(view);
    EXPECT_EQ(own->isHidden(), !keep);
    // The view fills itself with its buttons on entering the window and empties itself on leaving,
    // so this count holds only between the two.
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0], view->closeButton());
    view->removeFromSuperview();
    EXPECT_FALSE(own->isHidden());
    EXPECT_TRUE(view->subviews().empty());
  }
}

TEST(QNWindowButtonsViewTest, RowsAndColumnsUseTheirSpacing) {
  auto window = titledWindow();
  auto view = std::make_shared<QNWindowButtonsView>(makeRect(0, 0, 100, 100));
  // The view has to be in a window first, as it has no buttons to measure outside one.
  window->contentView()->addSubview(view);
  // Sizes are computed from the real button, so the test does not depend on its dimensions.
  const platform::Size button = view->closeButton()->bounds().size;
  struct SpacingCase {
    unsigned orientation;
    // A spacing of 0 stands for the default of the orientation, 6 in a row and 4 in a column. Any
    // other value here is used as it is, and the getter returns the spacing in use, not the 0.
    double set, used;
  };
  for (SpacingCase c :
       {SpacingCase{0, 0, 6}, SpacingCase{1, 0, 4}, SpacingCase{0, 3, 3}, SpacingCase{1, 3, 3}}) {
    SCOPED_TRACE(c.orientation * 10 + c.set);
    view->setOrientation(c.orientation);
    view->setButtonSpacing(c.set);
    EXPECT_EQ(view->buttonSpacing(), c.used);
    view->layout();
    if (c.orientation == QNWindowButtonsView::kHorizontal) {
      // Three buttons have two gaps between them: with buttons 14 wide and a spacing of 6 the
      // width is 3 * 14 + 2 * 6 = 54.
      EXPECT_EQ(view->intrinsicContentSize(),
                (platform::Size{3 * button.width + 2 * c.used, button.height}));
      EXPECT_EQ(view->minimizeButton()->frame().origin.x, button.width + c.used);
    } else {
      // Close at the top, zoom at the bottom.
      EXPECT_EQ(view->zoomButton()->frame().origin.y, 0);
      // Column positions count from the bottom, so close has two buttons and two gaps beneath it:
      // with a height of 16 and a spacing of 4 that is 2 * 20 = 40.
      EXPECT_EQ(view->closeButton()->frame().origin.y, 2 * (button.height + c.used));
    }
  }
}

TEST(QNWindowButtonsViewTest, HoveringAnyButtonShowsTheGroup) {
  auto window = titledWindow();
  platform::testing::EventDriver driver(window);
  auto view = std::make_shared<QNWindowButtonsView>(makeRect(50, 50, 80, 20));
  window->contentView()->addSubview(view);
  view->layout();
  // The pointer starts away from the buttons, so the next move enters the group from outside.
  driver.moveMouse(nullptr, {5, 5});
  driver.moveMouse(view->zoomButton().get(), {2, 2});
  driver.dispatch();
  EXPECT_TRUE(view->isHovered());
  // The pointer is over zoom, but close must report the hover as well, since the buttons react as
  // one group.
  EXPECT_TRUE(view->mouseInGroup(*view->closeButton()));
  driver.moveMouse(nullptr, {5, 5});
  driver.dispatch();
  EXPECT_FALSE(view->mouseInGroup(*view->closeButton()));
}

// Records the wheels that reach it.
class WheelCatcher : public platform::View {
 public:
  using View::View;
  // Counts the event and passes it no further.
  void scrollWheel(const platform::UIEvent&) override { ++wheels; }
  int wheels = 0;
};

TEST(QNEmbeddedScrollViewTest, WheelsAlongHiddenScrollersGoToTheEnclosingView) {
  auto outer = std::make_shared<WheelCatcher>(makeRect(0, 0, 300, 300));
  auto inner = std::make_shared<QNEmbeddedScrollView>(makeRect(10, 10, 100, 100));
  outer->addSubview(inner);
  inner->setHasVerticalScroller(true);
  // Only the vertical scroller is visible, so horizontal movement is the direction the inner view
  // cannot show.
  inner->verticalScroller()->setHidden(false);
  inner->horizontalScroller()->setHidden(true);
  struct WheelCase {
    double dx, dy;
    int handedOff;
  };
  // Only a wheel that moves purely along the hidden scroller is handed on, as with (5, 0). A
  // vertical part, as in (5, 3), keeps the whole event in the inner view, and so does an event
  // without movement.
  for (WheelCase c :
       {WheelCase{5, 0, 1}, WheelCase{5, 3, 0}, WheelCase{0, 3, 0}, WheelCase{0, 0, 0}}) {
    SCOPED_TRACE(c.dx * 10 + c.dy);
    // Cleared for each case, so every count is that of a single event.
    outer->wheels = 0;
    inner->scrollWheel(platform::UIEvent::scrollWheelEvent({20, 20}, 0, 0, 0, c.dx, c.dy));
    EXPECT_EQ(outer->wheels, c.handedOff);
  }
}

}  // namespace
