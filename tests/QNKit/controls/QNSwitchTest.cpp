// The switches, view and button, driven by synthetic clicks and drags on
// the virtual clock: the knob's position along the animation, when the
// state changes and when the action goes.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "QNKit/controls/QNSwitchButton.h"
#include "QNKit/controls/QNSwitchView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace {

using platform::makeRect;
using platform::testing::ActionTarget;
using platform::testing::runMainFor;

// The slide runs from x = 10 to 110, so x = 60 gives (60 - 10) / 100 = 0.5, and positions outside
// it are clamped. Plain division would give 0.995 at 109.5; the expected 1 shows the jump in the
// last point, while 109 still maps to 0.99.
TEST(QNSwitchKnobTest, MouseXMapsToThePositionReachingTheEndOnePointEarly) {
  const platform::Rect slide = makeRect(10, 0, 100, 20);
  struct MapCase {
    double x, position;
  };
  for (MapCase c : {MapCase{5, 0}, MapCase{10, 0}, MapCase{60, 0.5}, MapCase{109, 0.99},
                    MapCase{109.5, 1}, MapCase{200, 1}}) {
    EXPECT_DOUBLE_EQ(QNSwitchKnob::knobPositionForMousePosition(c.x, slide), c.position) << c.x;
  }
}

// A 60 x 26 switch view in a key window, wired to a target that records the actions it receives. A
// click takes effect without a further call, but presses, drags and releases wait in the queue
// until the driver's dispatch.
class QNSwitchViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    view = std::make_shared<QNSwitchView>(makeRect(20, 20, 60, 26));
    view->setTarget(target);
    view->setAction("takeAction");
    window->contentView()->addSubview(view);
  }
  // A point in the knob at its position (its outline, from the theme).
  platform::Point knobCentre() const {
    // The outline follows the knob's current position, so the point has to be asked for again
    // after the knob has moved.
    auto outline = QNTheme::switchKnobBezierPathForRect(view->bounds(), view->knobPosition());
    const auto b = outline->bounds();
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNSwitchView> view;
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

TEST_F(QNSwitchViewFixture, AClickSlidesTheKnobThenChangesStateAndActsOnce) {
  driver->click(view.get(), {55, 13});
  EXPECT_FALSE(view->on());
  runMainFor(0.11);  // steps at 0.01, 0.03, ... 0.11
  // The whole slide takes 0.2 s at an even pace: the last step at 0.11 s puts the knob at 0.11 /
  // 0.2 = 0.55. State and action wait for the end of it, so past the middle the switch is still
  // off.
  EXPECT_NEAR(view->knobPosition(), 0.55, 1e-6);
  EXPECT_FALSE(view->on());
  EXPECT_EQ(target->count(), 0u);
  runMainFor(0.2);
  EXPECT_EQ(view->knobPosition(), 1);
  EXPECT_TRUE(view->on());
  ASSERT_EQ(target->count(), 1u);
  EXPECT_EQ(target->sent[0].sender, view);
}

TEST_F(QNSwitchViewFixture, ADragLandsOnTheNearerSideAndActsOnlyOnAChange) {
  struct DragCase {
    const char* name;
    double dx;  // how far the knob is dragged right
    bool on;
    std::size_t actions;
  };
  const double travel =
      view->bounds().size.width -
      QNTheme::switchKnobBezierPathForRect(view->bounds(), 0)->bounds().size.width;
  for (const DragCase& c : {DragCase{"past the middle", travel * 0.7, true, 1},
                            DragCase{"short of it", travel * 0.3, false, 0}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves the switch on. Setting it off puts the knob back at 0 at once, which
    // the start point below relies on, and clearing the record keeps the action counts per case.
    view->setOn(false);
    target->sent.clear();
    const platform::Point start = knobCentre();
    driver->press(view.get(), start);
    driver->drag(view.get(), {start.x + c.dx, start.y});
    driver->release(view.get(), {start.x + c.dx, start.y});
    driver->dispatch();
    // The range maps from where the knob's left edge stood.
    const double knobX = QNTheme::switchKnobBezierPathForRect(view->bounds(), 0)->bounds().origin.x;
    // Read before the clock runs, since the knob sets off for its side as time passes.
    const double released = view->knobPosition();
    EXPECT_NEAR(released, (knobX + c.dx) / travel, 1e-9);
    // The rest of the way takes its share of 0.2 s.
    const double remaining = (c.on ? 1 - released : released) * 0.2;
    runMainFor(remaining + 0.03);
    EXPECT_EQ(view->on(), c.on);
    // A drag that returns to the side it began on sends nothing here, unlike the button's drag
    // further down.
    EXPECT_EQ(target->count(), c.actions);
  }
}

TEST_F(QNSwitchViewFixture, AChangeWithoutAnimationStopsARunningOne) {
  driver->click(view.get(), {55, 13});
  runMainFor(0.05);
  // Makes sure a slide is under way; otherwise the test could pass without having stopped
  // anything.
  ASSERT_GT(view->knobPosition(), 0);
  view->setOn(false);  // the same state: the knob stops where the change says
  // Longer than a whole slide: had the old one gone on, it would have turned the switch on and
  // sent its action by now.
  runMainFor(0.5);
  EXPECT_FALSE(view->on());
  EXPECT_EQ(target->count(), 0u);
  view->setOn(true);
  EXPECT_EQ(view->knobPosition(), 1);
  view->setNilValueForKey("on");
  EXPECT_FALSE(view->on());
  EXPECT_EQ(target->count(), 0u);
}

TEST(QNSwitchButtonTest, MadeForLayoutAtTheStandardSizeInItsState) {
  auto target = ActionTarget::make();
  auto button = QNSwitchButton::switchButtonWithTarget(target, "takeAction", true);
  EXPECT_TRUE(button->switchButtonCell()->on());
  EXPECT_EQ(button->switchButtonCell()->knobPosition(), 1);
  EXPECT_FALSE(button->translatesAutoresizingMaskIntoConstraints());
  auto window = platform::Window::make(makeRect(0, 0, 300, 200));
  window->contentView()->addSubview(button);
  window->layoutIfNeeded();
  EXPECT_EQ(button->frame().size, (platform::Size{60, 26}));
  // Mixed means off.
  button->setState(platform::kControlStateValueMixed);
  EXPECT_FALSE(button->switchButtonCell()->on());
  EXPECT_EQ(button->state(), platform::kControlStateValueOff);
}

TEST(QNSwitchButtonTest, ClicksAndDragsAnimateThenSendTheAction) {
  auto window = platform::Window::make(makeRect(100, 100, 300, 200));
  window->makeKeyAndOrderFront();
  platform::testing::EventDriver driver(window);
  auto target = ActionTarget::make();
  auto button = std::make_shared<QNSwitchButton>(makeRect(20, 20, 60, 26));
  button->setTarget(target);
  button->setAction("takeAction");
  window->contentView()->addSubview(button);
  auto* cell = button->switchButtonCell();

  driver.click(button.get(), {50, 13});
  // The state changes between 0.2 s and 0.3 s after the click, so code that reads the cell right
  // after a click still sees the old state.
  runMainFor(0.2);
  EXPECT_FALSE(cell->on());  // still sliding
  runMainFor(0.1);
  EXPECT_TRUE(cell->on());
  EXPECT_EQ(button->state(), platform::kControlStateValueOn);
  EXPECT_EQ(target->count(), 1u);

  // A drag that ends on the side it started from still sends the action.
  auto outline = QNTheme::switchKnobBezierPathForRect(button->bounds(), 1);
  const platform::Point knob{outline->bounds().origin.x + outline->bounds().size.width / 2, 13};
  driver.press(button.get(), knob);
  // Three points to the left keep the knob nearer the on side, so the state stays on while the
  // count still goes from 1 to 2.
  driver.drag(button.get(), {knob.x - 3, 13});
  driver.release(button.get(), {knob.x - 3, 13});
  driver.dispatch();
  runMainFor(0.3);
  EXPECT_TRUE(cell->on());
  EXPECT_EQ(target->count(), 2u);

  // Keyboard activation toggles too.
  button->performClick(nullptr);
  runMainFor(0.3);
  EXPECT_FALSE(cell->on());
  EXPECT_EQ(target->count(), 3u);
}

TEST(QNSwitchButtonTest, ColoursAndTheFocusRingRoundedByHalfTheHeight) {
  auto button = std::make_shared<QNSwitchButton>(makeRect(0, 0, 60, 27));
  auto red = platform::Color::rgb(1, 0, 0);
  button->setOnColor(red, nullptr);
  const auto& scheme = button->switchButtonCell()->colorScheme();
  const auto fallback = QNTheme::switchDefaultColorTheme();
  EXPECT_EQ(scheme(0, kQNThemeColorSchemeElementOn), red);
  EXPECT_EQ(scheme(0, kQNThemeColorSchemeElementOff)->rgba(),
            fallback(0, kQNThemeColorSchemeElementOff)->rgba());

  // Inset by half a point; radius floor(27 / 2) = 13 in both directions.
  platform::testing::DrawingCanvas canvas({60, 27});
  // The canvas records what is drawn while it exists, so it has to be made before this call.
  button->switchButtonCell()->drawFocusRingMaskWithFrame(button->bounds(), *button);
  const auto fills = canvas.opsOfKind(platform::DrawingOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].path,
            platform::BezierPath::roundedRect(makeRect(0.5, 0.5, 59, 26), 13, 13)->elements());
}

// The on fill of a switch that is on: the theme's blue while its window is
// key, its grey (the inactive look, state 2) once the window resigns.
TEST(QNSwitchInactiveLookTest, BothSwitchesTurnGreyWhenTheirWindowResignsKey) {
  struct LookCase {
    const char* name;
    std::function<std::shared_ptr<platform::View>()> make;
  };
  const LookCase cases[] = {
      {"switch view",
       [] {
         auto view = std::make_shared<QNSwitchView>(makeRect(0, 0, 60, 26));
         view->setOn(true);
         return std::static_pointer_cast<platform::View>(view);
       }},
      {"switch button",
       [] {
         auto button = std::make_shared<QNSwitchButton>(makeRect(0, 0, 60, 26));
         button->setState(platform::kControlStateValueOn);
         return std::static_pointer_cast<platform::View>(button);
       }},
  };
  // Draws the view into a fresh recording and returns the first stop of its first gradient. With
  // no gradient the test fails but goes on with zeros, as indexing the empty list would be
  // undefined.
  auto onFill = [](platform::View& view) {
    platform::testing::DrawingCanvas canvas({60, 26});
    view.drawRect(view.bounds());
    const auto gradients = canvas.opsOfKind(platform::DrawingOpKind::LinearGradient);
    EXPECT_FALSE(gradients.empty());
    return gradients.empty() ? std::array<double, 4>{} : gradients[0].stops.at(0).color->rgba();
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = platform::Window::make(makeRect(0, 0, 200, 100));
    auto view = c.make();
    window->contentView()->addSubview(view);
    window->makeKeyWindow();
    platform::testing::drainMainQueue();
    EXPECT_EQ(onFill(*view), (std::array<double, 4>{0.25, 0.61, 0.98, 1}));

    auto other = platform::Window::make(makeRect(0, 0, 10, 10));
    other->makeKeyWindow();
    // Cleared after the change of key window and before the queue is drained, so the flag can only
    // come back through work that ran on the main queue.
    view->setNeedsDisplay(false);
    platform::testing::drainMainQueue();
    EXPECT_TRUE(view->needsDisplay());  // redrawn for the new look
    EXPECT_EQ(onFill(*view), (std::array<double, 4>{0.59, 0.59, 0.59, 1}));
  }
}

}  // namespace
