// Mouse and scroll posting through synthesis sessions, as the simulated
// window server receives it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine/RXCore.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/ProcessWorld.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::Displays;
using platform::Event;
using platform::EventTap;
using platform::Point;

using MouseLines = std::vector<std::string>;

// Type, button, location, deltas, click state and pressure of a mouse event;
// the wheels of a scroll event.
std::string describeMouse(const Event& e) {
  using namespace platform;
  // Scroll events are described by their wheel fields, axis 1 (vertical) before axis 2
  // (horizontal), since the button and click fields mean nothing for them.
  if (e.type() == kEventScrollWheel) {
    return fmt::format("scroll lines {} {} points {} {} continuous {}",
                       e.integerValueField(kScrollWheelEventDeltaAxis1),
                       e.integerValueField(kScrollWheelEventDeltaAxis2),
                       e.integerValueField(kScrollWheelEventPointDeltaAxis1),
                       e.integerValueField(kScrollWheelEventPointDeltaAxis2),
                       e.integerValueField(kScrollWheelEventIsContinuous));
  }
  return fmt::format("type {} button {} at {},{} delta {},{} click {} pressure {}", e.type(),
                     e.integerValueField(kMouseEventButtonNumber), e.location().x, e.location().y,
                     e.integerValueField(kMouseEventDeltaX), e.integerValueField(kMouseEventDeltaY),
                     e.integerValueField(kMouseEventClickState),
                     e.doubleValueField(kMouseEventPressure));
}

MouseLines takeMouseEvents() {
  MouseLines lines;
  for (const auto& delivered : EventTap::deliveredEventsForTesting())
    lines.push_back(describeMouse(delivered.event));
  EventTap::clearDeliveredEventsForTesting();
  return lines;
}

class RXCoreMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fractional start shows which events keep the pointer's exact position and which use
    // whole points.
    Displays::setPointerLocation({100.7, 200.2});
    session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  }

  void press(std::uint32_t button) {
    core->postMouseEventForSession(session, RXCoreMouseButton{button}, RXCoreEventFlagDown);
  }
  void release(std::uint32_t button) {
    core->postMouseEventForSession(session, RXCoreMouseButton{button}, RXCoreEventFlagUp);
  }

  std::shared_ptr<RXCore> core = RXCore::sharedCore();
  std::shared_ptr<RXCoreSession> session;
};

TEST_F(RXCoreMouseTest, ClicksAreCountedByButtonIntervalAndMovement) {
  enum Step { kPressLeft, kReleaseLeft, kPressRight, kReleaseRight, kWait, kMove };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::int64_t> clickStates;  // of the events posted, in order
  };
  // A click state is expected only for events that were really posted, so a list can be shorter
  // than its steps. In the last case five steps give two events: the release of the free right
  // button, the second left press and the second left release are all dropped. In the drag case
  // the states run 1 for the press, 1 for the drag, 0 for the release, then 1 and 1 for a fresh
  // click.
  const Case cases[] = {
      {"double click", {kPressLeft, kReleaseLeft, kPressLeft, kReleaseLeft}, {1, 1, 2, 2}},
      {"too slow for a double click",
       {kPressLeft, kReleaseLeft, kWait, kPressLeft, kReleaseLeft},
       {1, 1, 1, 1}},
      {"another button starts again",
       {kPressLeft, kReleaseLeft, kPressRight, kReleaseRight},
       {1, 1, 1, 1}},
      // The drag keeps the press's state; its release clears it; the next
      // press starts a new sequence.
      {"press after a drag",
       {kPressLeft, kMove, kReleaseLeft, kPressLeft, kReleaseLeft},
       {1, 1, 0, 1, 1}},
      {"a press of a held button and a release of a free one post nothing",
       {kReleaseRight, kPressLeft, kPressLeft, kReleaseLeft, kReleaseLeft},
       {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new session, so no held button or click count carries over. Running
    // the loop for a second outlasts the double-click interval, which the 0.6 second wait below
    // already exceeds, and the clear drops whatever ending the old session posted.
    core->endSession(session);
    session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
    platform::testing::runMainFor(1);
    EventTap::clearDeliveredEventsForTesting();
    for (const Step step : c.steps) {
      switch (step) {
        case kPressLeft:
          press(0);
          break;
        case kReleaseLeft:
          release(0);
          break;
        case kPressRight:
          press(1);
          break;
        case kReleaseRight:
          release(1);
          break;
        case kWait:
          platform::testing::runMainFor(0.6);
          break;
        case kMove:
          // With the left button held, this movement goes out as a drag, so it adds a click state
          // of its own to the list.
          core->postMouseEventForSession(session, RXCoreMouseOffset{5, 0}, 0);
          break;
      }
    }
    std::vector<std::int64_t> states;
    for (const auto& delivered : EventTap::deliveredEventsForTesting())
      states.push_back(delivered.event.integerValueField(platform::kMouseEventClickState));
    EXPECT_EQ(states, c.clickStates);
  }
}

TEST_F(RXCoreMouseTest, ADragReachesThePointerAndTheApplicationsAsADrag) {
  press(0);
  const Point moved = core->postMouseEventForSession(session, Point{130.9, 180}, 0);
  EXPECT_EQ(moved, (Point{130, 180}));
  release(0);
  // The press keeps the pointer's exact 100.7,200.2, while the move lands on the whole point
  // 130,180, floored from 130.9,180. Its delta of 30,-20 is the distance between the whole points
  // 100,200 and 130,180. The release has click state 0 because a drag came between it and the
  // press.
  EXPECT_EQ(takeMouseEvents(),
            (MouseLines{"type 1 button 0 at 100.7,200.2 delta 0,0 click 1 pressure 1",
                        "type 6 button 0 at 130,180 delta 30,-20 click 1 pressure 1",
                        "type 2 button 0 at 130,180 delta 0,0 click 0 pressure 0"}));
  EXPECT_EQ(Displays::pointerLocation(), (Point{130, 180}));
  EXPECT_EQ(Displays::pressedMouseButtons(), 0u);
  press(4);
  EXPECT_EQ(Displays::pressedMouseButtons(), 1u << 4);
  // Button state for the application flag is tracked apart from the global state: button 4 is down
  // in one and up in the other.
  EXPECT_TRUE(core->mouseButton(4, session, 0));
  EXPECT_FALSE(core->mouseButton(4, session, RXCoreEventFlagApplication));
  const Point offset = core->postMouseEventForSession(session, RXCoreMouseOffset{-3, 2}, 0);
  // For an offset the call returns the offset itself, not the new position as it does for a point.
  // The pointer still moves, from 130,180 to 127,182.
  EXPECT_EQ(offset, (Point{-3, 2}));
  EXPECT_EQ(takeMouseEvents(),
            (MouseLines{"type 25 button 4 at 130,180 delta 0,0 click 1 pressure 1",
                        "type 27 button 4 at 127,182 delta -3,2 click 1 pressure 1"}));
}

TEST_F(RXCoreMouseTest, MovementsStayOnTheScreens) {
  // A second display to the right of the main one, shorter and lower.
  Displays::setDisplays({{1, {{0, 0}, {1440, 900}}, 2}, {2, {{1440, 300}, {800, 600}}, 1}});
  struct Case {
    const char* name;
    Point from, to, expected;
    bool posts;
  };
  // The last point of a display is one short of its size: the main one ends at 1439,899, and the
  // second covers x 1440 to 2239 and y 300 to 899. So 200,5000 is pulled up to 200,899, and
  // 3000,950 ends at 2239,899. The two cases that post nothing resolve to the point the pointer
  // already holds: 100.4,100.9 floors to 100,100.
  const Case cases[] = {
      {"on a display: floored", {100, 100}, {500.6, 600.4}, {500, 600}, true},
      {"onto the other display", {100, 100}, {1500, 850}, {1500, 850}, true},
      {"below the main display", {100, 100}, {200, 5000}, {200, 899}, true},
      {"left of everything", {100, 100}, {-50, 300}, {0, 300}, true},
      // Clamped into the display it came from, one edge at a time: pulling
      // y in first already lands on the second display.
      {"beyond the second display", {1500, 400}, {3000, 950}, {2239, 899}, true},
      {"above the second display, from it", {1500, 400}, {1600, 100}, {1600, 300}, true},
      {"to the current point", {100, 100}, {100.4, 100.9}, {100, 100}, false},
      {"to the corner it already holds", {1439, 899}, {5000, 5000}, {1439, 899}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Displays::setPointerLocation(c.from);
    EventTap::clearDeliveredEventsForTesting();
    // The call returns the resolved point whether or not an event goes out, so a caller cannot
    // tell from the result that nothing was posted.
    EXPECT_EQ(core->postMouseEventForSession(session, c.to, 0), c.expected);
    EXPECT_EQ(EventTap::deliveredEventsForTesting().size(), c.posts ? 1u : 0u);
    EXPECT_EQ(Displays::pointerLocation(), c.posts ? c.expected : c.from);
  }
}

TEST_F(RXCoreMouseTest, WheelAndContinuousScrolling) {
  core->postMouseEventForSession(session, RXCoreScrollWheel{0, 3}, 0);
  core->postMouseEventForSession(session, RXCoreScrollWheel{1, -25}, 0);
  core->postMouseEventForSession(session, RXCoreContinuousScroll{7, -2}, 0);
  // The first value of a wheel scroll picks the axis and the second is the distance in points.
  // Lines are derived from the points: -25 gives -2, and 3 still gives 1 rather than 0. A
  // continuous scroll takes horizontal before vertical, so 7,-2 is reported as -2 on axis 1 and 7
  // on axis 2, with no point deltas.
  EXPECT_EQ(takeMouseEvents(), (MouseLines{"scroll lines 1 0 points 3 0 continuous 0",
                                           "scroll lines 0 -2 points 0 -25 continuous 0",
                                           "scroll lines -2 7 points 0 0 continuous 1"}));
  for (const auto& delivered : EventTap::deliveredEventsForTesting())
    EXPECT_EQ(delivered.event.location(), Displays::pointerLocation());
}

TEST_F(RXCoreMouseTest, EndingTheSessionReleasesTheButtonsItHolds) {
  platform::ApplicationDescription description;
  description.bundleIdentifier = "com.example.Clicked";
  description.name = "Clicked";
  const auto app = platform::ProcessWorld::launchApplication(description);
  const auto appSession = core->beginSessionWithApplication(std::nullopt, app.processIdentifier, 0);
  core->postMouseEventForSession(appSession, RXCoreMouseButton{1}, RXCoreEventFlagDown);
  // The left button goes down with the application flag, unlike the right one above, so ending the
  // session has one button of each kind to release.
  core->postMouseEventForSession(appSession, RXCoreMouseButton{0},
                                 RXCoreEventFlagDown | RXCoreEventFlagApplication);
  // Button 70 must not count as held: exactly two releases are expected below, and neither is for
  // it.
  core->postMouseEventForSession(appSession, RXCoreMouseButton{70}, RXCoreEventFlagDown);
  // The presses are discarded here so that the log afterwards holds only what ending the session
  // posts.
  takeMouseEvents();
  core->endSession(appSession);
  const auto delivered = EventTap::deliveredEventsForTesting();
  // The size is asserted, not merely expected, because the checks below index into the list.
  ASSERT_EQ(delivered.size(), 2u);
  // The globally held button is released first, then the one held for the application, whose event
  // carries that process's identifier.
  EXPECT_EQ(delivered[0].event.type(), platform::kEventRightMouseUp);
  EXPECT_EQ(delivered[1].event.type(), platform::kEventLeftMouseUp);
  EXPECT_EQ(delivered[1].processIdentifier, app.processIdentifier);
  EXPECT_EQ(Displays::pressedMouseButtons(), 0u);
  // The session object can still be asked after it has ended, and it reports the button as up.
  EXPECT_FALSE(core->mouseButton(1, appSession, 0));
}

}  // namespace
