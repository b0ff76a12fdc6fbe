// What the wizard's window stands on: transitions run by a view's animator,
// subview replacement, image views, centring a window, the window delegate's
// close question and bringing the application forward.
#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/host/ProcessWorld.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

namespace platform {
namespace {

using testing::runMainFor;

TEST(TransitionTest, AnimatorChangesAreMadeAtOnceAndTheTransitionHoldsTheGroupOpen) {
  auto container = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
  auto first = std::make_shared<View>();
  auto second = std::make_shared<View>();
  container->addSubview(first);
  auto transition = Transition::animation();
  transition->setType(kTransitionPush);
  // The key names the property the transition belongs to: replaceSubview through the animator uses
  // the one stored under "subviews", while setHidden further down finds none under "hidden".
  container->setAnimationForKey(transition, "subviews");
  EXPECT_EQ(container->animationForKey("subviews"), transition);
  EXPECT_EQ(container->animationForKey("hidden"), nullptr);

  bool completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0.5);
        container->animator().replaceSubview(first, second);
      },
      [&] { completed = true; });
  EXPECT_EQ(second->superview(), container.get());
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_TRUE(Transition::isRunningOnView(container.get(), "subviews"));
  // The group lasts 0.5 seconds. After 0.4 it must still be open, and after 0.4 + 0.2 = 0.6 it
  // must have ended, which leaves 0.1 second of slack on either side.
  runMainFor(0.4);
  EXPECT_FALSE(completed);
  runMainFor(0.2);
  EXPECT_TRUE(completed);

  // Without a transition for the key the group has nothing to wait for.
  completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext&) { second->animator().setHidden(true); }, [&] { completed = true; });
  EXPECT_TRUE(second->isHidden());
  // The flag is read only after the main queue has been drained, so the completion may be queued
  // and need not run inside runAnimationGroup.
  testing::drainMainQueue();
  EXPECT_TRUE(completed);
}

TEST(TransitionTest, ReplacingKeepsThePlaceAmongSiblings) {
  auto container = std::make_shared<View>();
  auto a = std::make_shared<View>();
  auto b = std::make_shared<View>();
  auto c = std::make_shared<View>();
  container->addSubview(a);
  container->addSubview(b);
  // With a and b in place, replacing a puts c at index 0 rather than at the end, so b keeps index
  // 1 and the count stays at two.
  container->replaceSubview(a, c);
  ASSERT_EQ(container->subviews().size(), 2u);
  EXPECT_EQ(container->subviews()[0], c);
  EXPECT_EQ(container->subviews()[1], b);
  // Not a subview: nothing happens.
  container->replaceSubview(a, std::make_shared<View>());
  EXPECT_EQ(container->subviews().size(), 2u);
}

TEST(ImageViewTest, TheImageIsCentredAtTheSizeItsScalingGives) {
  auto view = ImageView::make({{0, 0}, {100, 50}});
  EXPECT_EQ(view->imageRect(), Rect{});
  struct Case {
    Size image;
    ImageScaling scaling;
    Rect expected;
  } cases[] = {
      {{200, 50}, ImageScaling::ProportionallyDown, {{0, 12}, {100, 25}}},
      {{20, 10}, ImageScaling::ProportionallyDown, {{40, 20}, {20, 10}}},
      {{20, 10}, ImageScaling::ProportionallyUpOrDown, {{0, 0}, {100, 50}}},
      {{20, 20}, ImageScaling::AxesIndependently, {{0, 0}, {100, 50}}},
      {{200, 100}, ImageScaling::None, {{-50, -25}, {200, 100}}},
  };
  // ProportionallyDown takes the smaller side ratio, capped at 1. A 200x50 image in the 100x50
  // view scales by min(100/200, 50/50) = 0.5 to 100x25; half of the 25 points left over is 12.5,
  // and the expected origin is 12. Unscaled, a 200x100 image starts at (100 - 200) / 2 = -50 and
  // (50 - 100) / 2 = -25.
  for (const auto& c : cases) {
    view->setImage(std::make_shared<Image>(c.image));
    view->setImageScaling(c.scaling);
    EXPECT_EQ(view->imageRect(), c.expected);
  }
}

TEST(ImageViewTest, ItDrawsItsImage) {
  auto rep = BitmapImageRep::make(4, 4);
  {
    auto image = Image::imageWithBitmap(rep);
    ASSERT_TRUE(image->lockFocus());
    Color::deviceRGB(1, 0, 0, 1)->set();
    BezierPath::fillRect({{0, 0}, {4, 4}});
    image->unlockFocus();
    auto view = ImageView::make({{0, 0}, {8, 8}});
    view->setImage(image);
    view->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    auto bitmap = view->renderToBitmap(1);
    // The 4x4 image is doubled to cover the 8x8 view, so the middle pixel is opaque red. Once the
    // image is taken away the same pixel has alpha 0: the view paints no background of its own.
    EXPECT_EQ(testing::pixelOf(*bitmap, 4, 4), (std::array<int, 4>{255, 0, 0, 255}));
    view->setImage(nullptr);
    EXPECT_EQ(testing::pixelOf(*view->renderToBitmap(1), 4, 4)[3], 0);
  }
}

class ClosingDelegate : public WindowDelegate {
 public:
  bool respondsToWindowOperation(WindowDelegateOperation) const override { return responds; }
  bool windowShouldClose(Window&) override {
    ++asked;
    return allow;
  }
  bool responds = true;
  bool allow = false;
  int asked = 0;
};

TEST(WindowDelegateTest, TheCloseButtonAsksTheDelegateWhenItAnswers) {
  auto window = Window::makeWithContentRect({{0, 0}, {200, 100}},
                                            kWindowStyleMaskTitled | kWindowStyleMaskClosable);
  auto delegate = std::make_shared<ClosingDelegate>();
  window->setDelegate(delegate);
  window->orderFront();
  window->performClose();
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_TRUE(window->isVisible());
  // A delegate that doesn't answer is skipped: the count stays at 1 and the window closes although
  // allow is still false.
  delegate->responds = false;
  window->performClose();
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_FALSE(window->isVisible());
  delegate->responds = true;
  delegate->allow = true;
  // The window has to be shown again first, or the last check would pass on a window already
  // closed.
  window->orderFront();
  window->performClose();
  EXPECT_FALSE(window->isVisible());
}

TEST(WindowDelegateTest, CentringPutsTheWindowInTheUpperMiddleOfItsScreen) {
  auto window = Window::make({{5, 5}, {300, 200}});
  window->center();
  const Rect area = Screen::mainScreen()->visibleFrame();
  const Rect frame = window->frame();
  EXPECT_EQ(frame.size, (Size{300, 200}));
  EXPECT_DOUBLE_EQ(frame.origin.x - area.origin.x, maxX(area) - maxX(frame));
  // The free height is split one third above and two thirds below. With 600 points free that is
  // 200 above and 400 below; the tolerance of one point leaves room for a rounded origin.
  const double below = frame.origin.y - area.origin.y;
  const double above = maxY(area) - maxY(frame);
  EXPECT_NEAR(below, 2 * above, 1.0);
}

TEST(ApplicationActivationTest, ActivatingBringsTheProcessToTheFront) {
  // Without a front process an empty serial number takes its place, so the comparison can be made
  // also when nothing is in front.
  EXPECT_FALSE(
      ProcessWorld::sameProcess(ProcessWorld::frontProcess().value_or(ProcessSerialNumber{}),
                                ProcessWorld::currentProcess()));
  Application::sharedApplication()->activateIgnoringOtherApps(true);
  ASSERT_TRUE(ProcessWorld::frontProcess());
  EXPECT_TRUE(
      ProcessWorld::sameProcess(*ProcessWorld::frontProcess(), ProcessWorld::currentProcess()));
}

}  // namespace
}  // namespace platform
