// The engine on the simulated desktop, from injected hardware input to the
// Space that is current afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "app/engine/RXCore.h"
#include "platform/host/EventSource.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/host/SystemHotKeys.h"
#include "platform/host/UserSession.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Alert.h"

namespace tarnwell::testing {
namespace {

using platform::Event;
using platform::MissionControlMode;
using platform::MissionControlModes;
using platform::Spaces;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

constexpr std::uint16_t kLeftArrow = 123;
constexpr std::uint16_t kRightArrow = 124;

// Runs an active engine with sideways wheel switching on, starting at Space 1. Space 2 is the
// last, so one step has room in either direction, and a missing or wrong-way switch shows as
// another index.
class TarnwellEndToEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    makeEngine();
    engine->setControlSpacesWithHorizontalMouseWheel(true);
    engine->setActive(true);
    Spaces::switchToSpaceAtIndex(1);
    // Empties the record after the move to the starting Space, so that tests count the engine's
    // switches from zero.
    Spaces::clearRecordedSwitchesForTesting();
  }

  // Key-downs that reached the system, as their key codes.
  static std::vector<std::int64_t> systemKeyDowns() {
    std::vector<std::int64_t> codes;
    for (const Event& event : eventsDeliveredToSystem())
      if (event.type() == platform::kEventKeyDown)
        codes.push_back(event.integerValueField(platform::kKeyboardEventKeycode));
    return codes;
  }

  // Awake time (seconds) at which the first key-down with this code was made.
  static std::optional<double> keyDownTime(std::uint16_t keyCode) {
    // Timestamps are in nanoseconds, so 150,000,000 becomes 0.15. The first match in delivery
    // order is returned; an empty result means that no such key was posted, so callers assert on
    // it before using the time.
    for (const auto& delivered : platform::EventTap::deliveredEventsForTesting())
      if (delivered.event.type() == platform::kEventKeyDown &&
          delivered.event.integerValueField(platform::kKeyboardEventKeycode) == keyCode)
        return delivered.event.timestamp() / 1e9;
    return std::nullopt;
  }

  // Looks at the events since the log was last cleared, so a test that asks about a single step
  // has to clear the log just before it.
  static bool reachedApplications(platform::EventType type) {
    const auto events = eventsDeliveredToApplications();
    return std::any_of(events.begin(), events.end(),
                       [type](const Event& e) { return e.type() == type; });
  }
};

// The responder names the physical direction of the tick and the action the resulting move. With
// inversion on they part ways: a right tick counts under mouseWheel.right but runs previousSpace.
struct WheelCase {
  const char* name;
  std::int64_t horizontalLines;
  bool inverted;
  std::size_t expectedSpace;  // from Space 1
  const char* responder;
  const char* action;
};

class WheelSwitchTest : public TarnwellEndToEndTest,
                        public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelSwitchTest, ASidewaysTickSwitchesOneSpaceAfterTheBurstEnds) {
  const WheelCase& c = GetParam();
  engine->setMouseWheelInvertDirection(c.inverted);
  inject(wheelEvent(c.horizontalLines));
  EXPECT_FALSE(reachedApplications(platform::kEventScrollWheel)) << "the tick is the engine's";
  // The two waits bracket the switch: at 0.09 s the Space is unchanged and at 0.11 s it has moved,
  // so the action runs about 0.1 s after the tick.
  runMainFor(0.09);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  runMainFor(0.02);
  EXPECT_EQ(Spaces::currentSpaceIndex(), c.expectedSpace);
  EXPECT_EQ(Spaces::recordedSwitchesForTesting().size(), 1u);
  EXPECT_EQ(actionCount(c.responder, c.action), 1);
  // The shortcut went to the system, not to the applications.
  EXPECT_FALSE(reachedApplications(platform::kEventKeyDown));
}

// The last case scrolls two lines in one tick and still makes a single switch, from 1 to 2: the
// sign decides the direction and the amount does not add steps.
INSTANTIATE_TEST_SUITE_P(
    Directions, WheelSwitchTest,
    ::testing::Values(WheelCase{"Right", 1, false, 2, "mouseWheel.right", "nextSpace"},
                      WheelCase{"Left", -1, false, 0, "mouseWheel.left", "previousSpace"},
                      WheelCase{"RightReversed", 1, true, 0, "mouseWheel.right", "previousSpace"},
                      WheelCase{"LeftReversed", -2, true, 2, "mouseWheel.left", "nextSpace"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnwellEndToEndTest, TicksCloseTogetherAreOneBurstAndTicksApartAreOneActionEach) {
  // Ticks 0.05 s apart arrive before the 0.1 s pause has run out, so three of them make one action
  // after the last.
  for (int i = 0; i < 3; ++i) {
    inject(wheelEvent(1));
    runMainFor(0.05);
  }
  runMainFor(0.2);
  EXPECT_EQ(Spaces::recordedSwitchesForTesting().size(), 1u);
  Spaces::clearRecordedSwitchesForTesting();
  // Back to the first Space, so that two steps have room, 0 to 1 to 2. From Space 1 the second
  // step would run past the last Space.
  Spaces::switchToSpaceAtIndex(0);
  for (int i = 0; i < 2; ++i) {
    inject(wheelEvent(1));
    runMainFor(0.15);
  }
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  // One action from the burst and two from the separate ticks make three; clearing the recorded
  // switches does not reset this count.
  EXPECT_EQ(actionCount("mouseWheel.right", "nextSpace"), 3);
}

TEST_F(TarnwellEndToEndTest, AVerticalScrollPassesAndKeepsTheFollowingTickFromSwitching) {
  // wheelEvent() takes the sideways lines first and the vertical ones second, so this scrolls
  // three lines vertically and none sideways.
  inject(wheelEvent(0, 3));
  ASSERT_TRUE(reachedApplications(platform::kEventScrollWheel));
  EXPECT_EQ(eventsDeliveredToApplications().back().integerValueField(
                platform::kScrollWheelEventDeltaAxis1),
            3);
  runMainFor(0.1);
  // The vertical scroll still in the log would make the next check fail, which is meant for the
  // new tick.
  platform::EventTap::clearDeliveredEventsForTesting();
  inject(wheelEvent(1));  // 0.1 s after the vertical scroll: same burst
  // The tick is withheld although it switches nothing: the vertical scroll before it cancels the
  // action but does not hand the tick back to the applications.
  EXPECT_FALSE(reachedApplications(platform::kEventScrollWheel));
  runMainFor(0.5);
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
  inject(wheelEvent(1));  // more than 0.2 s later: a new burst
  runMainFor(0.2);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
}

TEST_F(TarnwellEndToEndTest, ADiagonalTickPassesWithoutItsSidewaysPartAndSwitchesNothing) {
  inject(wheelEvent(2, 1));
  const auto delivered = eventsDeliveredToApplications();
  ASSERT_FALSE(delivered.empty());
  // The sideways amount is stored three times, as lines, points and a fixed-point number. All have
  // to be zero, or an application reading the one left over would still scroll sideways.
  for (const platform::EventField sideways :
       {platform::kScrollWheelEventDeltaAxis2, platform::kScrollWheelEventPointDeltaAxis2,
        platform::kScrollWheelEventFixedPtDeltaAxis2})
    EXPECT_EQ(delivered.back().integerValueField(sideways), 0) << sideways;
  EXPECT_EQ(delivered.back().integerValueField(platform::kScrollWheelEventDeltaAxis1), 1);
  // The vertical part keeps its values, one line and ten points, so just the sideways half was
  // removed.
  EXPECT_EQ(delivered.back().integerValueField(platform::kScrollWheelEventPointDeltaAxis1), 10);
  runMainFor(0.5);
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

// A vertical scroll, then a sideways tick: within one burst the tick switches
// nothing. Bursts are told apart on awake time, whatever the wall clock does.
struct BurstGapCase {
  const char* name;
  // Awake seconds from the vertical scroll to the tick; this alone decides whether the tick starts
  // a new burst.
  double awakeGap;
  double wallClockStep;  // before the tick
  bool switches;
};

class WheelBurstGapTest : public TarnwellEndToEndTest,
                          public ::testing::WithParamInterface<BurstGapCase> {};

TEST_P(WheelBurstGapTest, ATickAfterAVerticalScrollSwitchesOnlyInANewBurst) {
  const BurstGapCase& c = GetParam();
  // Read before the injection, so that the 0.05 s spent delivering the scroll is part of the gap:
  // advancing to start plus 0.2 gives 0.2 s in all, not 0.25.
  const double start = platform::Clock::awakeTime();
  inject(wheelEvent(0, 3));
  runMainFor(0.05);
  // Exactly the gap: stepping the wall clock would round it.
  platform::Clock::advanceAwakeTo(start + c.awakeGap);
  drainMainQueue();
  if (c.wallClockStep != 0) platform::Clock::setWallTime(platform::Clock::now() + c.wallClockStep);
  inject(wheelEvent(1));
  runMainFor(0.5);
  EXPECT_EQ(Spaces::currentSpaceIndex(), c.switches ? 2u : 1u);
}

// Exactly 0.2 s still belongs to the burst and 0.201 s does not. With the wall clock an hour
// ahead, 0.1 awake seconds stay one burst; with it an hour back, 0.3 start a new one. Measuring by
// wall time would give the opposite answer in both.
INSTANTIATE_TEST_SUITE_P(Gaps, WheelBurstGapTest,
                         ::testing::Values(BurstGapCase{"ExactlyTwoTenths", 0.2, 0, false},
                                           BurstGapCase{"JustOverTwoTenths", 0.201, 0, true},
                                           BurstGapCase{"WallClockAnHourOn", 0.1, 3600, false},
                                           BurstGapCase{"WallClockAnHourBack", 0.3, -3600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnwellEndToEndTest, AModifierTheUserHoldsIsLeftHeldByTheShortcut) {
  // Control is down on the keyboard; next Space is control-function-right.
  Event control(platform::kEventFlagsChanged, {}, platform::kEventFlagMaskControl);
  control.setIntegerValueField(platform::kKeyboardEventKeycode, 59);
  inject(control);
  // Drops the user's own control press, so that the modifier keys gathered below come from the
  // shortcut alone.
  platform::EventTap::clearDeliveredEventsForTesting();
  inject(wheelEvent(1));
  runMainFor(0.2);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  std::vector<std::int64_t> flagKeys;
  for (const auto& delivered : platform::EventTap::deliveredEventsForTesting())
    if (delivered.event.type() == platform::kEventFlagsChanged)
      flagKeys.push_back(delivered.event.integerValueField(platform::kKeyboardEventKeycode));
  // RXCore lifts a held control when a shortcut names it, as its own tests show, so a 59 in this
  // list would mean that the user's key had been released.
  EXPECT_EQ(flagKeys, (std::vector<std::int64_t>{63, 63})) << "function pressed and released";
  // Masking with both bits and expecting control alone checks two things: control is still down
  // and function is up again.
  EXPECT_EQ(platform::EventSource::flagsState(platform::EventSourceStateID::HIDSystemState) &
                (platform::kEventFlagMaskControl | platform::kEventFlagMaskSecondaryFn),
            platform::kEventFlagMaskControl);
}

TEST_F(TarnwellEndToEndTest, SynthesizedScrollingMeetsTheEngineLikeTheHardware) {
  const auto core = RXCore::sharedCore();
  const auto session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  // The tick comes from a session of the same core that the engine posts through, and it is still
  // withheld and acted on like an injected one.
  core->postMouseEventForSession(session, RXCoreScrollWheel{1, 10}, 0);
  drainMainQueue();
  EXPECT_FALSE(reachedApplications(platform::kEventScrollWheel));
  runMainFor(0.2);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  // Continuous scrolling is a trackpad's: it passes.
  core->postMouseEventForSession(session, RXCoreContinuousScroll{5, 0}, 0);
  drainMainQueue();
  EXPECT_TRUE(reachedApplications(platform::kEventScrollWheel));
  runMainFor(0.2);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  core->endSession(session);
}

TEST_F(TarnwellEndToEndTest, TrackpadScrollingPassesUntouched) {
  Event swipe = wheelEvent(3);
  // This field is what marks the scroll as a trackpad's. With it set, three sideways lines pass
  // with their amount intact, where a wheel tick would have been withheld.
  swipe.setIntegerValueField(platform::kScrollWheelEventIsContinuous, 1);
  inject(swipe);
  ASSERT_TRUE(reachedApplications(platform::kEventScrollWheel));
  EXPECT_EQ(eventsDeliveredToApplications().back().integerValueField(
                platform::kScrollWheelEventDeltaAxis2),
            3);
  runMainFor(0.5);
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

TEST_F(TarnwellEndToEndTest, WithoutWheelSwitchingSidewaysTicksReachTheApplications) {
  engine->setControlSpacesWithHorizontalMouseWheel(false);
  inject(wheelEvent(1));
  EXPECT_TRUE(reachedApplications(platform::kEventScrollWheel));
  runMainFor(0.5);
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

TEST_F(TarnwellEndToEndTest, ACustomShortcutIsPostedAsTheUserSetIt) {
  // Next Space on command-N instead of control-(fn-)right arrow.
  setSymbolicHotKey("81", true, std::vector<std::int64_t>{110, 45, 0x100000});
  inject(wheelEvent(1));
  runMainFor(0.2);
  // 45 is the key code in the shortcut set above, and no arrow may appear beside it. The Space
  // still changes, so the simulated desktop took the new combination for Next Space.
  EXPECT_EQ(systemKeyDowns(), std::vector<std::int64_t>{45});
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
}

TEST_F(TarnwellEndToEndTest, ASwitchedOffShortcutPostsNothingAndOffersTheKeyboardPane) {
  setSymbolicHotKey("79", false, std::vector<std::int64_t>{65535, kLeftArrow, 0x840000});
  // The answer has to be queued first, because the alert comes up while the run loop is pumped
  // below.
  platform::Alert::queueResponseForTesting(platform::kAlertFirstButtonReturn);
  // Empties the action log, so that the search at the end finds what this alert caused and nothing
  // from the set-up.
  platform::ProcessWorld::clearActionsForTesting();
  inject(wheelEvent(-1));
  runMainFor(0.2);
  EXPECT_TRUE(systemKeyDowns().empty());
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  EXPECT_EQ(actionCount("mouseWheel.left", "previousSpace"), 1) << "counted all the same";

  const auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].messageText, "Previous Space hotkey disabled");
  EXPECT_EQ(alerts[0].informativeText,
            "The hotkey for switching to Previous Space is disabled or no key combination has been "
            "assigned to it. "
            "Please ensure the hotkey is enabled and that a key combination has been assigned to "
            "it at System "
            "Preferences > Keyboard > Keyboard Shortcuts > Mission Control.");
  EXPECT_EQ(alerts[0].buttonTitles,
            (std::vector<std::string>{"Open System Preferences > Keyboard", "Cancel"}));

  // The default button opened the Keyboard pane of System Preferences.
  bool paneOpened = false;
  // Other actions may be in the log, so one match is enough. The receiver is compared exactly,
  // while the pane is looked for as text within the parameters.
  for (const auto& action : platform::ProcessWorld::actionsForTesting())
    paneOpened = paneOpened || (action.kind == platform::ProcessWorldAction::Kind::AppleEvent &&
                                action.bundleIdentifier == "com.apple.systempreferences" &&
                                action.parameters.description().find(
                                    "com.apple.preference.keyboard") != std::string::npos);
  EXPECT_TRUE(paneOpened);
}

TEST_F(TarnwellEndToEndTest, CancellingTheAlertOpensNothing) {
  setSymbolicHotKey("79", false);
  platform::Alert::queueResponseForTesting(platform::kAlertSecondButtonReturn);
  platform::ProcessWorld::clearActionsForTesting();
  inject(wheelEvent(-1));
  runMainFor(0.2);
  ASSERT_EQ(platform::Alert::shownAlertsForTesting().size(), 1u);
  for (const auto& action : platform::ProcessWorld::actionsForTesting())
    EXPECT_NE(action.bundleIdentifier, "com.apple.systempreferences");
}

TEST_F(TarnwellEndToEndTest, LaunchpadIsLeftBeforeTheSpaceSwitches) {
  MissionControlModes::show(MissionControlMode::Launchpad);
  MissionControlModes::setLeavingLatency(MissionControlMode::Launchpad, 0.15);
  const double start = platform::Clock::awakeTime();
  engine->queueAction(kTarnwellActionNextSpace, "test");
  runMainFor(0.5);
  EXPECT_FALSE(MissionControlModes::isShown(MissionControlMode::Launchpad));
  bool launcherLaunched = false;
  // Launching the launcher is how the engine dismisses Launchpad, so this entry shows that it
  // asked Launchpad to leave and did not merely wait.
  for (const auto& action : platform::ProcessWorld::actionsForTesting())
    launcherLaunched =
        launcherLaunched || (action.kind == platform::ProcessWorldAction::Kind::Launch &&
                             action.bundleIdentifier == "com.apple.launchpad.launcher");
  EXPECT_TRUE(launcherLaunched);
  const auto posted = keyDownTime(kRightArrow);
  ASSERT_TRUE(posted);
  EXPECT_GE(*posted - start, 0.15) << "the arrow waits for Launchpad to go";
  // With the lower bound this leaves a window of 0.01 s: the engine has to notice soon after
  // Launchpad has gone.
  EXPECT_LT(*posted - start, 0.16);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
}

TEST_F(TarnwellEndToEndTest, AModeThatNeverLeavesIsGivenUpAfterOneAndAHalfSeconds) {
  MissionControlModes::show(MissionControlMode::Launchpad);
  // Launchpad now stays up whatever the engine does, so the wait can end by its time limit alone.
  MissionControlModes::setNeverLeaves(MissionControlMode::Launchpad, true);
  const double start = platform::Clock::awakeTime();
  engine->queueAction(kTarnwellActionPreviousSpace, "test");
  runMainFor(2.0);
  const auto posted = keyDownTime(kLeftArrow);
  ASSERT_TRUE(posted);
  // The arrow is posted anyway once the 1.5 s are up, so the action is delayed and not lost: Space
  // 1 becomes 0. Pumping for 2 s leaves room for that.
  EXPECT_NEAR(*posted - start, 1.5, 0.001);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
}

TEST_F(TarnwellEndToEndTest, MissionControlDoesNotHoldBackASpaceSwitch) {
  MissionControlModes::show(MissionControlMode::MissionControl);
  const double start = platform::Clock::awakeTime();
  engine->queueAction(kTarnwellActionNextSpace, "test");
  drainMainQueue();
  const auto posted = keyDownTime(kRightArrow);
  ASSERT_TRUE(posted);
  EXPECT_LT(*posted - start, 0.001);
  // Mission Control is still up after the switch; unlike Launchpad it is not dismissed first.
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::MissionControl));
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
}

TEST_F(TarnwellEndToEndTest, TheEnginePausesWhileTheSessionIsAwayFromTheConsole) {
  platform::UserSession::setOnConsole(false);
  drainMainQueue();
  // Losing the console takes away both ports and the posting session as well as the active state,
  // so the tick that follows reaches the applications.
  EXPECT_FALSE(engine->active());
  EXPECT_FALSE(engine->listenerMachPort());
  EXPECT_FALSE(engine->filterMachPort());
  EXPECT_FALSE(engine->rxCoreSession());
  inject(wheelEvent(1));
  EXPECT_TRUE(reachedApplications(platform::kEventScrollWheel));

  // Coming back restores all of it without a call to setActive(), and the next tick switches
  // again.
  platform::UserSession::setOnConsole(true);
  drainMainQueue();
  EXPECT_TRUE(engine->active());
  EXPECT_TRUE(engine->listenerMachPort());
  EXPECT_TRUE(engine->filterMachPort());
  EXPECT_TRUE(engine->rxCoreSession());
  inject(wheelEvent(1));
  runMainFor(0.2);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
}

TEST_F(TarnwellEndToEndTest, AnEngineTurnedOffBeforeTheSwitchStaysOffAfterIt) {
  // The engine is already off when the console is lost, so the return has to restore that state
  // and not simply turn the engine on.
  engine->setActive(false);
  platform::UserSession::setOnConsole(false);
  drainMainQueue();
  platform::UserSession::setOnConsole(true);
  drainMainQueue();
  EXPECT_FALSE(engine->active());
  EXPECT_FALSE(engine->listenerMachPort());
}

TEST_F(TarnwellEndToEndTest, AnActionQueuedBeforeTheEngineTurnsOffPostsNothing) {
  engine->queueAction(kTarnwellActionNextSpace, "test");
  // The engine goes off before the run loop gets a turn, and the pumping then gives the queued
  // action its chance to run. Being active when the action was queued is therefore not enough for
  // it to post.
  engine->setActive(false);
  runMainFor(0.1);
  EXPECT_TRUE(systemKeyDowns().empty());
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

// On the engine's own queue: actions run on a thread of their own, and the
// press and release of the shortcut still arrive in order.
TEST_F(TarnwellEndToEndTest, ActionsRunOnTheEnginesOwnSerialQueue) {
  engine->setActionExecutionQueue(nullptr);
  inject(wheelEvent(1));
  runMainFor(0.2);
  inject(wheelEvent(-1));
  runMainFor(0.2);
  engine->queueAction(kTarnwellActionNextSpace, "test");
  engine->queueAction(kTarnwellActionNextSpace, "test");
  runMainFor(0.2);
  // From Space 1 the right tick goes to 2 and the left tick back to 1. Of the two queued actions
  // the first reaches 2 and the second has no Space left to go to, hence four key-downs but three
  // recorded switches.
  std::vector<std::int64_t> keyDowns = systemKeyDowns();
  EXPECT_EQ(keyDowns,
            (std::vector<std::int64_t>{kRightArrow, kLeftArrow, kRightArrow, kRightArrow}));
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u) << "no wrap-around past the last Space";
  EXPECT_EQ(Spaces::recordedSwitchesForTesting().size(), 3u);
}

}  // namespace
}  // namespace tarnwell::testing
