// The pieces a window of stacked panes relies on: frame-change notices,
// fading a view out and in, a scroll view's content size for a frame, a
// window that asks before it closes, and a toolbar's chosen item.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/NotificationCenter.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Scroller.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

namespace platform::testing {
namespace {

// The observer is bound to this one view, and the count moves only if posting is on and the new
// frame differs from the old. The first resize comes before posting is switched on, so it must go
// unheard.
TEST(ViewFrameNoticeTest, PostedOnlyWhenAskedForAndTheFrameChanges) {
  auto view = std::make_shared<View>(makeRect(0, 0, 10, 10));
  int notices = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(
      kViewFrameDidChangeNotification, view.get(), [&](const Notification& n) {
        EXPECT_EQ(n.object.get(), view.get());
        ++notices;
      });
  view->setFrame(makeRect(0, 0, 20, 10));
  EXPECT_EQ(notices, 0);
  view->setPostsFrameChangedNotifications(true);
  // The silent resize above already left this rect in place, so a notice here would mean that
  // equal frames are not filtered out.
  view->setFrame(makeRect(0, 0, 20, 10));  // unchanged
  EXPECT_EQ(notices, 0);
  view->setFrameOrigin({5, 5});
  EXPECT_EQ(notices, 1);
  // The callback holds a reference to the local count, while the default center outlives this
  // test, so the observer has to go before the test returns.
  NotificationCenter::defaultCenter().removeObserver(token);
}

class FadeTest : public ::testing::Test {
 protected:
  // Starting at 0.8 instead of 1 lets the tests tell an alpha that was given back from one merely
  // reset to full.
  void SetUp() override { view->setAlphaValue(0.8); }
  // Runs `change` in a group of 0.2 s.
  void animate(const std::function<void()>& change) {
    AnimationContext::beginGrouping();
    // The duration belongs to the group just opened, so it must be set after beginGrouping and
    // before the change that is to be animated.
    AnimationContext::currentContext().setDuration(0.2);
    change();
    AnimationContext::endGrouping();
  }
  std::shared_ptr<View> view = std::make_shared<View>(makeRect(0, 0, 10, 10));
};

TEST_F(FadeTest, HidingFadesOutThenHidesAndGivesTheAlphaBack) {
  animate([&] { view->animator().setHiddenByFading(true); });
  // Halfway through the 0.2 s fade the alpha must lie strictly between 0 and 0.8, with the view
  // not hidden yet.
  runMainFor(0.1);
  EXPECT_FALSE(view->isHidden());
  EXPECT_GT(view->alphaValue(), 0);
  EXPECT_LT(view->alphaValue(), 0.8);
  // This brings the total to 0.3 s, past the end of the fade. Only then is the view hidden, and
  // its alpha returns to 0.8 so that a later showing has a value to fade to.
  runMainFor(0.2);
  EXPECT_TRUE(view->isHidden());
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0.8);
}

TEST_F(FadeTest, ShowingUnhidesAtOnceAndFadesIn) {
  view->setHidden(true);
  animate([&] { view->animator().setHiddenByFading(false); });
  // The run loop has not turned since the call, so these two checks see what the animator does
  // immediately: the view is unhidden at alpha 0, before the first step of the fade.
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->alphaValue(), 0);
  runMainFor(0.3);
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0.8);
}

TEST_F(FadeTest, ShowingDuringAFadeOutTurnsItBack) {
  animate([&] { view->animator().setHiddenByFading(true); });
  runMainFor(0.1);
  animate([&] { view->animator().setHiddenByFading(false); });
  // Half a second outlasts both fades, so a leftover completion of the first one would show up
  // here as a hidden view. The turned-back fade is expected to end at alpha 1, not at the 0.8 from
  // SetUp.
  runMainFor(0.5);
  EXPECT_FALSE(view->isHidden());
  EXPECT_DOUBLE_EQ(view->alphaValue(), 1);
}

TEST_F(FadeTest, WithoutDurationItHappensAtOnce) {
  // The group is opened by hand because animate() fixes the duration at 0.2 s. With 0 the result
  // must be there without running the loop.
  AnimationContext::beginGrouping();
  AnimationContext::currentContext().setDuration(0);
  view->animator().setHiddenByFading(true);
  AnimationContext::endGrouping();
  EXPECT_TRUE(view->isHidden());
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0.8);
}

struct ContentSizeCase {
  BorderType border;
  bool horizontal, vertical;
  // The content size wanted for a frame of 300 by 200.
  Size expected;
};

TEST(ScrollViewContentSizeTest, ScrollersAndBorderTakeTheirRoom) {
  // Asked of Scroller instead of written as a number, so the cases hold for whatever width it
  // reports.
  const double s = Scroller::scrollerWidth();
  // A vertical scroller takes width and a horizontal one takes height. Line and Bezel take 1 point
  // on each side, Groove 2, so Groove without scrollers gives 300 - 2 * 2 = 296 by 200 - 2 * 2 =
  // 196.
  const ContentSizeCase cases[] = {
      {BorderType::None, false, false, {300, 200}},
      {BorderType::None, false, true, {300 - s, 200}},
      {BorderType::None, true, true, {300 - s, 200 - s}},
      {BorderType::Line, false, false, {298, 198}},
      {BorderType::Bezel, false, true, {298 - s, 198}},
      {BorderType::Groove, false, false, {296, 196}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrollView::contentSizeForFrameSize({300, 200}, c.horizontal, c.vertical, c.border),
              c.expected)
        << static_cast<int>(c.border) << c.horizontal << c.vertical;
  }
  // The groove alone leaves 6 by 6 here, and the scrollers want their room on top of that. The
  // size must stop at zero and not turn negative.
  EXPECT_EQ(ScrollView::contentSizeForFrameSize({10, 10}, true, true, BorderType::Groove),
            (Size{0, 0}));
}

TEST(ScrollViewContentSizeTest, TheClipViewSitsInsideTheBorder) {
  auto scrollView = std::make_shared<ScrollView>(makeRect(0, 0, 100, 80));
  scrollView->setBorderType(BorderType::Groove);
  // Two points of groove on each side: 100 - 4 = 96 wide, 80 - 4 = 76 high, starting at (2, 2).
  EXPECT_EQ(scrollView->contentView()->frame(), makeRect(2, 2, 96, 76));
  scrollView->setVerticalScrollElasticity(ScrollElasticity::None);
  EXPECT_EQ(scrollView->verticalScrollElasticity(), ScrollElasticity::None);
}

class CloseGate : public WindowDelegate {
 public:
  // Claims only the should-close question, and only while `answers` is set, so a test can switch
  // the delegate off without detaching it.
  bool respondsToWindowOperation(WindowDelegateOperation op) const override {
    return answers && op == WindowDelegateOperation::ShouldClose;
  }
  bool windowShouldClose(Window&) override {
    ++asked;
    return allow;
  }
  bool answers = true;
  bool allow = false;
  int asked = 0;
};

TEST(WindowDelegateTest, TheCloseButtonAsksTheDelegateFirst) {
  auto window = Window::makeWithContentRect(makeRect(0, 0, 200, 100),
                                            kWindowStyleMaskTitled | kWindowStyleMaskClosable);
  auto gate = std::make_shared<CloseGate>();
  window->setDelegate(gate);
  window->makeKeyAndOrderFront();
  // `allow` starts out false, so the first close is asked about and refused, and the window stays
  // up.
  window->performClose();
  EXPECT_EQ(gate->asked, 1);
  EXPECT_TRUE(window->isVisible());
  gate->allow = true;
  window->performClose();
  EXPECT_FALSE(window->isVisible());
  // A delegate that does not answer is not asked.
  window->makeKeyAndOrderFront();
  // With `allow` false as well, asking the gate would keep the window open. That it closes and the
  // count stays at 2 shows the question was skipped.
  gate->answers = false;
  gate->allow = false;
  window->performClose();
  EXPECT_EQ(gate->asked, 2);
  EXPECT_FALSE(window->isVisible());
  // Not retained.
  gate.reset();
  // The test held the gate's only lasting reference, so the window must now report no delegate
  // instead of a pointer to a dead one.
  EXPECT_EQ(window->delegate(), nullptr);
}

TEST(ToolbarSelectionTest, KeepsTheChosenItem) {
  Toolbar toolbar("panes");
  EXPECT_EQ(toolbar.selectedItemIdentifier(), "");
  // This toolbar has neither items nor a delegate, so the identifier is kept without being matched
  // against an item.
  toolbar.setSelectedItemIdentifier("general");
  EXPECT_EQ(toolbar.selectedItemIdentifier(), "general");
}

}  // namespace
}  // namespace platform::testing
