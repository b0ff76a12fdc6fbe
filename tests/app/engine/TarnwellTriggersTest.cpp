// The engine's own side of the Navigator's edge triggers and of the puck's
// button, driven by hardware input on the simulated desktop.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EngineTestSupport.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/IndexSet.h"
#include "platform/host/Displays.h"
#include "platform/host/UserSession.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/testing/RunLoopPump.h"

namespace tarnwell::testing {
namespace {

using platform::Event;
using platform::Point;
using platform::Rect;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

// The position and the delta are set apart from each other, so a pointer already stopped at the
// screen's edge can stay at one x and still report a push of dx.
Event movedBy(Point at, std::int64_t dx, bool trackpad = false) {
  return mouseMovedEvent(at, dx, 0, trackpad);
}

// The button goes in as an event field, because the event type is the same for all buttons beyond
// left and right.
Event otherButton(platform::EventType type, std::int64_t button, Point at = {300, 300}) {
  Event event(type, at);
  event.setIntegerValueField(platform::kMouseEventButtonNumber, button);
  return event;
}

// Gives each test an active engine of its own, a way to push against an edge at a steady pace, and
// a look at which buttons got past the engine.
class TarnwellTriggersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    makeEngine();
    engine->setActive(true);
  }

  // Pushes against the edge at `x` every 0.04 s; answers the push that showed
  // the Navigator (0: none within `limit`).
  int pushesUntilShown(double x, std::int64_t dx, bool trackpad, int limit = 60, double xStep = 0) {
    // A movement without delta brings the location to x first, so that the first push already
    // finds the pointer there and counts in full.
    inject(movedBy({x, 450}, 0));  // arrive
    for (int push = 1; push <= limit; ++push) {
      // With an xStep of 0 all pushes land on one x; any other step gives each push a new x.
      inject(movedBy({x + xStep * push, 450}, dx, trackpad));
      // Looked at before the wait, so the answer is the push whose own handling showed the
      // Navigator, not one followed by a timer.
      if (engine->navigationSide() != 0) return push;
      runMainFor(0.04);
    }
    return 0;
  }

  // The type is compared as well as the number, so delivered events with types below the
  // other-button ones do not count. One delivered press, drag or release is enough for true.
  static bool buttonReachedApplications(std::int64_t button) {
    for (const Event& e : eventsDeliveredToApplications())
      if (e.integerValueField(platform::kMouseEventButtonNumber) == button &&
          e.type() >= platform::kEventOtherMouseDown)
        return true;
    return false;
  }
};

// Two conditions must both hold: the summed deltas exceed a level set by sensitivity and device,
// and the pushing has lasted over 0.3 s. With the default mouse the sum is 200 after push 20,
// which is not yet past the level, and 210 at push 21. The most sensitive setting waits for time
// alone: push 8 comes at 7 x 0.04 = 0.28 s, push 9 at 0.32 s.
TEST_F(TarnwellTriggersTest, APushPastTheLevelForLongerThanThreeTenthsShowsTheNavigator) {
  struct Case {
    const char* name;
    double sensitivity;
    double x;
    std::int64_t dx;
    bool trackpad;
    int shownAtPush;
    int side;
  };
  // Pushes of 10 every 0.04 s: the level is passed after level / 10 + 1
  // pushes, the time after the ninth push.
  const Case cases[] = {
      {"mouse, left, default", 0, 0, -10, false, 21, 1},
      {"trackpad, left, default", 0, 0, -10, true, 16, 1},
      {"mouse, right, default", 0, 1439, 10, false, 21, 2},
      {"mouse, least sensitive", -100, 0, -10, false, 36, 1},
      {"mouse, most sensitive: held back by time", 100, 0, -10, false, 9, 1},
      {"trackpad, most sensitive", 100, 1439, 10, true, 9, 2},
      {"damaged sensitivity: never", -1e30, 0, -10, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old engine is gone before the next is made, so no count, location or shown side carries
    // over between cases.
    engine.reset();
    makeEngine();
    engine->setActive(true);
    engine->setSensitivity(c.sensitivity);
    EXPECT_EQ(pushesUntilShown(c.x, c.dx, c.trackpad), c.shownAtPush);
    EXPECT_EQ(engine->navigationSide(), c.side);
    // Where nothing was triggered the pushes are still summed up, so a count of 0 is expected only
    // after a trigger.
    if (c.shownAtPush) {
      EXPECT_EQ(engine->deltaSumAtHorizPosition(), 0u) << "a trigger starts the count again";
    }
    engine->setActive(false);
  }
}

TEST_F(TarnwellTriggersTest, OnlyMovementAtOneXCountsAndAPauseStartsAgain) {
  // Along the top edge x changes with every movement: nothing adds up.
  EXPECT_EQ(pushesUntilShown(100, 10, false, 40, 10), 0);
  EXPECT_EQ(engine->deltaSumAtHorizPosition(), 0u);
  // This movement comes from x 500, where the last push above ended, so it only sets the new
  // location. The 15 pushes after it give 15 x 10 = 150, which stays below the default mouse level
  // of 200; reaching past that would trigger and clear the count.
  inject(movedBy({0, 450}, -10));
  for (int push = 0; push < 15; ++push) {
    inject(movedBy({0, 450}, -10));
    runMainFor(0.04);
  }
  EXPECT_EQ(engine->deltaSumAtHorizPosition(), 150u);
  runMainFor(0.6);  // a pause
  inject(movedBy({0, 450}, -10));
  // The movement after the pause counts itself, because x has not changed: 10, neither 0 nor 160.
  EXPECT_EQ(engine->deltaSumAtHorizPosition(), 10u);
  // A held button keeps the count and the location as they are.
  inject(Event(platform::kEventLeftMouseDown, {0, 450}));
  // Without the held button this push would have made it 20.
  inject(movedBy({0, 450}, -10));
  EXPECT_EQ(engine->deltaSumAtHorizPosition(), 10u);
}

TEST_F(TarnwellTriggersTest, NeitherTriggerShowsAnythingWhileTheScreenIsLockedOrTheSaverRuns) {
  // The lock is tried first and taken away before the saver starts, so each state has to hold the
  // triggers back alone.
  for (const bool saver : {false, true}) {
    if (saver) {
      platform::UserSession::setScreenLocked(false);
      platform::UserSession::setScreenSaverRunning(true);
    } else {
      platform::UserSession::setScreenLocked(true);
    }
    // The change of session state is let through the main queue before any push is made.
    drainMainQueue();
    // Forty pushes are well past the 21 that show the Navigator by default, so a 0 here is not a
    // matter of too few.
    EXPECT_EQ(pushesUntilShown(0, -10, false, 40), 0) << saver;
    engine->setAppearDelay(0.1);
    // The second trigger gets its chance too: x 3 lies in the left zone of 10 points, and the 1 s
    // that follows is longer than the 0.6 s rest that a delay of 0.1 asks for.
    inject(movedBy({3, 450}, -3));
    runMainFor(1);
    EXPECT_EQ(engine->navigationSide(), 0) << saver;
    engine->setAppearDelay(0);
  }
  // By now the screen is unlocked and the saver is stopped below, which leaves the setting as the
  // one thing holding the push back.
  engine->setNavigatorEnabled(false);
  platform::UserSession::setScreenSaverRunning(false);
  drainMainQueue();
  EXPECT_EQ(pushesUntilShown(0, -10, false, 40), 0) << "Navigator off";
}

// The rest is timed from the last movement. At the first check 1.05 s have gone by since the first
// movement but 0.55 s since the second, so a timer that was not restarted would already have shown
// the Navigator. The further 0.1 s makes 0.65 s, past the 0.6 s needed.
TEST_F(TarnwellTriggersTest, RestingNearAnEdgeForTheDelayShowsTheNavigator) {
  struct Case {
    const char* name;
    double x;
    int side;
  };
  // Edge zones of 10 points: 0-10 on the left, 1429-1439 on the right.
  const Case cases[] = {
      {"left edge", 0, 1},     {"left zone's end", 10, 1},      {"past the left zone", 11, 0},
      {"right edge", 1439, 2}, {"right zone's start", 1429, 2}, {"before it", 1428, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset();
    makeEngine();
    engine->setActive(true);
    engine->setAppearDelay(0.1);  // rests 0.6 s
    // A single delta of 1 is far below the push level, so what shows up later comes from resting.
    inject(movedBy({c.x, 450}, 1));
    runMainFor(0.5);
    inject(movedBy({c.x, 451}, 0));  // a movement starts the rest again
    runMainFor(0.55);
    EXPECT_EQ(engine->navigationSide(), 0);
    runMainFor(0.1);
    EXPECT_EQ(engine->navigationSide(), c.side);
    // Holds inside and outside the zones: once the time is over no timer is left pending.
    EXPECT_FALSE(engine->triggerAppearAfterDelayTimer());
    engine->setActive(false);
  }
}

// The panel is 69 by 138, a strip of 64 by 128 with the margin of 5 above, below and on one side.
// It is centred on the point's whole y: 450.9 gives 450 - 69 = 381. It must keep 59 points from
// the screen's bottom and top: y 128 gives 59, and y 772 gives a top of 703 + 138 = 841, which is
// 900 - 59. Beyond that there is no panel, yet the side is still answered.
TEST_F(TarnwellTriggersTest, TheNavigatorSitsAtTheEdgeAwayFromTopAndBottom) {
  const Rect main{{0, 0}, {1440, 900}};
  const Rect second{{1440, 100}, {1000, 600}};
  struct Case {
    const char* name;
    Rect screen;
    Point point;
    int side;
    std::optional<Rect> panel;
  };
  // The right panel ends at the screen's right edge, in global coordinates: 1440 - 69 = 1371 on
  // the main screen, 2440 - 69 = 2371 on the second.
  const Case cases[] = {
      {"left", main, {0.7, 450.9}, 1, Rect{{0, 381}, {69, 138}}},
      {"right", main, {1439, 450}, 2, Rect{{1371, 381}, {69, 138}}},
      {"middle goes left", main, {720, 450}, 1, Rect{{0, 381}, {69, 138}}},
      {"just right of the middle", main, {721, 450}, 2, Rect{{1371, 381}, {69, 138}}},
      {"lowest", main, {0, 128}, 1, Rect{{0, 59}, {69, 138}}},
      {"too low", main, {0, 127.9}, 1, std::nullopt},
      {"highest", main, {0, 772}, 1, Rect{{0, 703}, {69, 138}}},
      {"too high", main, {0, 773}, 1, std::nullopt},
      {"second screen, right", second, {2439, 400}, 2, Rect{{2371, 331}, {69, 138}}},
  };
  for (const Case& c : cases) {
    const auto g = Tarnwell::navigatorGeometryAtPoint(c.point, c.screen, 5);
    EXPECT_EQ(g.side, c.side) << c.name;
    EXPECT_EQ(g.panelContentRect, c.panel) << c.name;
  }
  // These frames are relative to the panel. The strip starts fully outside it, at -64 on the left
  // or at the panel's width of 69 on the right, and slides until it touches the screen's edge, at
  // 0 or at 5. The background is 10 wider than the strip and also starts outside.
  const auto left = Tarnwell::navigatorGeometryAtPoint({0, 450}, main, 5);
  EXPECT_EQ(left.stripFrameAtCreation, (Rect{{-64, 5}, {64, 128}}));
  EXPECT_EQ(left.stripOriginAfterSlideIn, (Point{0, 5}));
  EXPECT_EQ(left.backgroundFrame, (Rect{{-74, 5}, {74, 128}}));
  const auto right = Tarnwell::navigatorGeometryAtPoint({1439, 450}, main, 5);
  EXPECT_EQ(right.stripFrameAtCreation, (Rect{{69, 5}, {64, 128}}));
  EXPECT_EQ(right.stripOriginAfterSlideIn, (Point{5, 5}));
  EXPECT_EQ(right.backgroundFrame, (Rect{{69, 5}, {74, 128}}));
}

// A window counts when it spans the full width and reaches the full height, with or without the 22
// points of the menu bar. Finder and Dock are left out by owner name, and the two highest layers
// listed mark the limit: 0x7FFFFFEE still counts, 0x7FFFFFEF does not.
TEST_F(TarnwellTriggersTest, FullScreenApplicationsAreFoundByTheirWindowsOnEverySpace) {
  struct Window {
    std::int32_t pid;
    const char* owner;
    std::int64_t layer;
    Rect bounds;
    bool counts;
  };
  const Window windows[] = {
      {101, "Movies", 0, {{0, 0}, {1440, 900}}, true},
      {102, "Editor", 0, {{0, 22}, {1440, 878}}, true},  // below the menu bar
      {103, "Narrow", 0, {{0, 0}, {1439, 900}}, false},
      {104, "Short", 0, {{0, 22}, {1440, 800}}, false},
      {105, "Finder", 0, {{0, 0}, {1440, 900}}, false},
      {106, "Dock", 0, {{0, 0}, {1440, 900}}, false},
      {107, "Shield", 0x7FFFFFEF, {{0, 0}, {1440, 900}}, false},
      {108, "Panel level", 0x7FFFFFEE, {{0, 0}, {1440, 900}}, true},
  };
  for (const Window& w : windows) {
    platform::WindowDescription description;
    description.ownerProcessIdentifier = w.pid;
    description.ownerName = w.owner;
    description.layer = w.layer;
    description.bounds = w.bounds;
    description.spaceID = 999;  // not the current Space
    platform::WindowList::addWindow(description);
  }
  std::map<std::int32_t, platform::WindowInfo> byPID;
  const auto pids = engine->determineFullscreenAppPIDs(&byPID);
  // Asserted rather than expected, since the loop below dereferences the answer.
  ASSERT_TRUE(pids);
  for (const Window& w : windows) {
    EXPECT_EQ(pids->containsIndex(std::uint64_t(w.pid)), w.counts) << w.owner;
    // The map is filled for counted windows alone, so rejected ones must be missing from it.
    EXPECT_EQ(byPID.count(w.pid), w.counts ? 1u : 0u) << w.owner;
  }
  EXPECT_EQ(byPID.at(102).bounds, (Rect{{0, 22}, {1440, 878}}));
  // The map is optional; the three are 101, 102 and 108.
  EXPECT_EQ(engine->determineFullscreenAppPIDs(nullptr)->count(), 3u);
}

TEST_F(TarnwellTriggersTest, TheBoundButtonIsTheEnginesAndTheOthersPass) {
  struct Case {
    std::int64_t binding;
    std::int64_t button;
    bool puckEnabled;
    bool swallowed;
  };
  // A binding b stands for button b + 2, so 0 is button 2 and 4 is button 6. With the puck
  // switched off even the bound button passes.
  const Case cases[] = {
      {0, 2, true, true}, {0, 3, true, false}, {1, 3, true, true},
      {4, 6, true, true}, {4, 2, true, false}, {0, 2, false, false},
  };
  for (const Case& c : cases) {
    engine->setPuckEnabled(c.puckEnabled);
    engine->setPuckBindToMouseButtonNumber(c.binding);
    // Delivered events pile up across cases, and button 2 or 3 from an earlier case would
    // otherwise be found again.
    platform::EventTap::clearDeliveredEventsForTesting();
    inject(otherButton(platform::kEventOtherMouseDown, c.button));
    inject(otherButton(platform::kEventOtherMouseDragged, c.button, {310, 300}));
    inject(otherButton(platform::kEventOtherMouseUp, c.button, {310, 300}));
    EXPECT_EQ(buttonReachedApplications(c.button), !c.swallowed)
        << c.binding << " " << c.button << " " << c.puckEnabled;
  }
}

TEST_F(TarnwellTriggersTest, ThePressOfTheBoundButtonIsFollowedUntilItsRelease) {
  platform::UserSession::setScreenLocked(true);  // the button is still taken
  drainMainQueue();
  inject(otherButton(platform::kEventOtherMouseDown, 2, {300, 300}));
  EXPECT_TRUE(engine->mouseButtonPressed());
  EXPECT_TRUE(engine->buttonPressed());
  EXPECT_EQ(engine->mouseButtonPressOrigin(), (Point{300, 300}));
  Event drag = otherButton(platform::kEventOtherMouseDragged, 2, {340, 290});
  drag.setIntegerValueField(platform::kMouseEventDeltaX, 40);
  drag.setIntegerValueField(platform::kMouseEventDeltaY, -10);
  inject(drag);
  // The same drag twice shows that deltas are summed: 2 x (40, -10) = (80, -20), while the
  // distance from the press origin is just (40, -10).
  inject(drag);
  EXPECT_EQ(engine->mouseButtonPressMovement(), (Point{80, -20}));
  // While the button is held, sideways wheel ticks are the applications'.
  engine->setControlSpacesWithHorizontalMouseWheel(true);
  // Cleared so that the wheel tick is the only event that can be counted next.
  platform::EventTap::clearDeliveredEventsForTesting();
  inject(wheelEvent(1));
  EXPECT_EQ(eventsDeliveredToApplications().size(), 1u);
  inject(otherButton(platform::kEventOtherMouseUp, 2, {380, 280}));
  EXPECT_FALSE(engine->mouseButtonPressed());
  EXPECT_FALSE(engine->buttonPressed());
  EXPECT_FALSE(engine->puckImmobileMode()) << "no puck was shown to leave open";
  EXPECT_FALSE(buttonReachedApplications(2));
}

// A binding of 6 means that the engine is learning. Button 4 then gives binding 4 - 2 = 2, and its
// press and release are both kept from the applications.
TEST_F(TarnwellTriggersTest, LearningBindsTheNextExtraButtonReleased) {
  engine->setPuckBindToMouseButtonNumber(6);
  inject(otherButton(platform::kEventOtherMouseDown, 4));
  EXPECT_EQ(engine->puckBindToMouseButtonNumber(), 6) << "the release decides";
  inject(otherButton(platform::kEventOtherMouseUp, 4));
  EXPECT_FALSE(buttonReachedApplications(4));
  EXPECT_EQ(engine->puckBindToMouseButtonNumber(), 2);
  // The learned binding must reach the stored preferences too, not just the engine's own state.
  const auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  EXPECT_EQ(controller->valueForPrefsKey(kTarnwellPrefsPuckBindToMouseButton).integerValue(), 2);
  // Buttons past the seventh are never learned.
  engine->setPuckBindToMouseButtonNumber(6);
  inject(otherButton(platform::kEventOtherMouseDown, 7));
  inject(otherButton(platform::kEventOtherMouseUp, 7));
  // A button that cannot be learned is not swallowed either, and learning goes on, as the binding
  // of 6 shows.
  EXPECT_TRUE(buttonReachedApplications(7));
  EXPECT_EQ(engine->puckBindToMouseButtonNumber(), 6);
}

}  // namespace
}  // namespace tarnwell::testing
