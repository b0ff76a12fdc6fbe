/*
 * Drives the shared RXCore against a simulated host and checks, event by event, what arrives at
 * the end of the event path. A test opens a session, posts keys, modifier changes or auxiliary
 * keys through it, and compares the deliveries, turned into short text lines, with the expected
 * ones. Reading the deliveries also clears them, so a comparison covers what happened since the
 * previous read and the order of calls within a test matters. Repeat timers fire while the main
 * run loop is pumped. Sessions record what they hold; the tests check that record, the live state
 * and the releases sent when a session ends.
 */
#include "app/engine/RXCore.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/NSCategories/NSValue_PSN.h"
#include "QNKit/system/QNApplicationCore.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventSource.h"
#include "platform/host/EventTap.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Application.h"

namespace {

using platform::ApplicationDescription;
using platform::DeliveredEvent;
using platform::Event;
using platform::EventSource;
using platform::EventSourceStateID;
using platform::EventTap;
using platform::ProcessWorld;
using platform::RunningApplication;
using platform::Value;
using platform::testing::applicationDescription;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

using Lines = std::vector<std::string>;

// Expected lines print key codes in decimal and flags in hex, so this key coming up with no
// modifier held reads "up 123 0x100".
constexpr std::uint16_t kLeftArrow = 123;
constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kKeyS = 1;
constexpr std::uint16_t kControlKey = 59;
// Auxiliary codes are numbered apart from keyboard codes. This 0 equals kKeyA; wrapping it in
// RXCoreAuxKeyCode picks the other overload of postKeyEventForSession and keeps the two apart.
constexpr std::uint16_t kVolumeUp = 0;
constexpr std::uint16_t kPlay = 16;
// In the expected flags these four masks show as 0x40000 for control, 0x800000 for function,
// 0x100000 for command and 0x20000 for shift. Keyboard lines also carry 0x100, which stays when
// the last modifier is up.
constexpr std::uint64_t kControl = platform::kEventFlagMaskControl;
constexpr std::uint64_t kFunction = platform::kEventFlagMaskSecondaryFn;
constexpr std::uint64_t kCommand = platform::kEventFlagMaskCommand;
constexpr std::uint64_t kShift = platform::kEventFlagMaskShift;

// One line per event: what it is, its key code (or data1) and flags, and the
// process it was posted to.
std::string describe(const Event& event) {
  const auto keyCode = event.integerValueField(platform::kKeyboardEventKeycode);
  std::string text;
  switch (event.type()) {
    case platform::kEventFlagsChanged:
      text = fmt::format("flags {} {:#x}", keyCode, event.flags());
      break;
    case platform::kEventKeyDown:
      text = fmt::format("down {} {:#x}", keyCode, event.flags());
      // A repeat is a key-down with this field set; without the suffix it would look the same as
      // the first press in an expected list.
      if (event.integerValueField(platform::kKeyboardEventAutorepeat)) text += " repeat";
      break;
    case platform::kEventKeyUp:
      text = fmt::format("up {} {:#x}", keyCode, event.flags());
      break;
    case platform::kEventSystemDefined:
      text = fmt::format("aux {:#x} {:#x}", event.systemDefinedData().data1, event.flags());
      break;
    default:
      text = fmt::format("type {}", event.type());
  }
  // Zero means that the event was not aimed at a process. The suffix then stays off, so a delivery
  // to an application by mistake fails the comparison with a plain line.
  if (const auto pid = event.integerValueField(platform::kEventTargetUnixProcessID))
    text += fmt::format(" to {}", pid);
  return text;
}

// What reached the end of the event path since the last call.
Lines takeDelivered() {
  Lines lines;
  for (const DeliveredEvent& delivered : EventTap::deliveredEventsForTesting())
    lines.push_back(describe(delivered.event));
  // Without this a later call would return the same events again. Tests rely on it when they call
  // takeDelivered() and ignore the result, to drop set-up events before the step they check.
  EventTap::clearDeliveredEventsForTesting();
  return lines;
}

// Gives a test the shared core and fixed repeat timing. The core is fetched when the fixture is
// built, so a test that resets the simulated host holds the old one until it fetches again.
class RXCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Repeat expectations are worked out from these two numbers: the first repeat is due 0.5 s
    // after the press and later ones 0.1 s apart, thus at 0.5, 0.6, 0.7 and so on.
    platform::Displays::setKeyRepeatDelay(0.5);
    platform::Displays::setKeyRepeatInterval(0.1);
  }

  // The engine's shortcut: press, then release, against the live modifiers.
  void postShortcut(const std::shared_ptr<RXCoreSession>& session, std::uint16_t keyCode,
                    std::uint64_t modifiers) {
    core->postKeyEventForSession(session, keyCode, std::nullopt, modifiers, 0x21);
    core->postKeyEventForSession(session, keyCode, std::nullopt, modifiers, 0x24);
  }

  // Puts control down in the live state without a session recording it. The queue is drained
  // before the log is cleared, so that the injected event cannot slip into a later expected list.
  static void holdControlPhysically() {
    Event press(platform::kEventFlagsChanged, {}, kControl);
    press.setIntegerValueField(platform::kKeyboardEventKeycode, kControlKey);
    EventTap::injectHardwareEvent(press);
    drainMainQueue();
    EventTap::clearDeliveredEventsForTesting();
  }

  std::shared_ptr<RXCore> core = RXCore::sharedCore();
};

// ---- The engine's shortcut ----

TEST_F(RXCoreTest, TheEngineShortcutWrapsTheKeyInItsModifiersAtTheHIDLevel) {
  struct Case {
    const char* name;
    bool controlHeld;
    std::uint64_t modifiers;
    Lines expected;
  };
  // Flags build up as modifiers go down and are taken off in the same order. For control and
  // function, function gives 0x800000 and control makes it 0x840000; the arrow carries both; then
  // function goes first, leaving 0x40000, and control last.
  const Case cases[] = {
      {"control and function",
       false,
       kControl | kFunction,
       {"flags 63 0x800100", "flags 59 0x840100", "down 123 0x840100", "up 123 0x840100",
        "flags 63 0x40100", "flags 59 0x100"}},
      {"control alone",
       false,
       kControl,
       {"flags 59 0x40100", "down 123 0x40100", "up 123 0x40100", "flags 59 0x100"}},
      // A control key the user holds is not pressed again, yet released at
      // the end: the release compares against the live state.
      {"control and function, control held",
       true,
       kControl | kFunction,
       {"flags 63 0x840100", "down 123 0x840100", "up 123 0x840100", "flags 63 0x40100",
        "flags 59 0x100"}},
      {"control alone, control held",
       true,
       kControl,
       {"down 123 0x40100", "up 123 0x40100", "flags 59 0x100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After the reset sharedCore() hands out a new core, so the pointer is renewed at once.
    // Sessions begun on the earlier core are dead handles from then on.
    platform::testing::resetSimulatedHost();
    core = RXCore::sharedCore();
    if (c.controlHeld) holdControlPhysically();
    Lines seenAtHID;
    // The tap listens at the head of the HID level and sees events on their way in. An event
    // posted further along the path would be in the delivered list but missing from this one.
    auto tap =
        EventTap::create(platform::EventTapLocation::HID, platform::EventTapPlacement::HeadInsert,
                         platform::EventTapOptions::ListenOnly, ~platform::EventMask(0),
                         [&](platform::EventType, Event& event) {
                           seenAtHID.push_back(describe(event));
                           return true;
                         });
    ASSERT_TRUE(tap);
    // The callback runs from this run loop, so the source is added before anything is posted and
    // the queue is drained before the lists are compared.
    platform::RunLoop::current().addSource(tap->runLoopSource(), platform::kRunLoopCommonModes);

    const auto session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
    postShortcut(session, kLeftArrow, c.modifiers);
    drainMainQueue();
    EXPECT_EQ(seenAtHID, c.expected);
    EXPECT_EQ(takeDelivered(), c.expected);
    // Just the two tested bits are compared, because the live state can hold others such as 0x100.
    // They have to be clear even in the cases that began with control held.
    EXPECT_EQ(EventSource::flagsState(EventSourceStateID::HIDSystemState) & (kControl | kFunction),
              0u);
    // The callback refers to seenAtHID, a local of this pass, so the tap has to stop before the
    // vector is destroyed.
    tap->invalidate();
  }
}

TEST_F(RXCoreTest, SeveralModifiersChangeOneByOneInTheFixedOrder) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  // 0xFF0000 without 0x200000 is 0xDF0000, which has seven bits set, hence the seven lines
  // expected in both directions.
  const std::uint64_t all = 0xFF0000 & ~std::uint64_t(0x200000);  // every modifier of the table
  core->postKeyEventForSession(session, all, RXCoreEventFlagDown);
  // One bit joins per line: 0x800000, then 0x10000 makes 0x810000, 0x80000 makes 0x890000, and so
  // on up to 0xDF0000. The order is the core's own, as the caller passes a single combined mask.
  EXPECT_EQ(takeDelivered(), (Lines{"flags 63 0x800100", "flags 57 0x810100", "flags 58 0x890100",
                                    "flags 55 0x990100", "flags 59 0x9d0100", "flags 114 0xdd0100",
                                    "flags 56 0xdf0100"}));
  // Passing true asks for what the session recorded, which has no 0x100 bit, so it equals the mask
  // exactly; false asks for the live state.
  EXPECT_EQ(core->keyModifierStateForSession(session, true, 0), all);

  // Already held: nothing changes. Releasing walks the same order.
  core->postKeyEventForSession(session, kShift | kCommand, RXCoreEventFlagDown);
  EXPECT_EQ(takeDelivered(), Lines{});
  core->postKeyEventForSession(session, all, RXCoreEventFlagUp);
  // The bits come off in the order they went on: 0xDF0000 less 0x800000 is 0x5F0000, less 0x10000
  // is 0x5E0000, until 0x100 is left.
  EXPECT_EQ(takeDelivered(), (Lines{"flags 63 0x5f0100", "flags 57 0x5e0100", "flags 58 0x560100",
                                    "flags 55 0x460100", "flags 59 0x420100", "flags 114 0x20100",
                                    "flags 56 0x100"}));

  // Neither down nor up releases whatever is held.
  core->postKeyEventForSession(session, kShift | kCommand, RXCoreEventFlagDown);
  takeDelivered();
  // The mask names shift alone, yet command goes up too: from 0x120000, lifting command leaves
  // 0x20000, and lifting shift leaves 0x100.
  core->postKeyEventForSession(session, kShift, 0);
  EXPECT_EQ(takeDelivered(), (Lines{"flags 55 0x20100", "flags 56 0x100"}));
  EXPECT_EQ(core->keyModifierStateForSession(session, true, 0), 0u);
}

// A key press sends modifier changes just for what the session does not yet hold. The key's
// release lifts the modifiers it names, even though a separate call pressed command here, so a
// caller who mixes the two overloads loses the held modifier.
TEST_F(RXCoreTest, AKeyDownWithRecordedModifiersHeldPressesNoModifier) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  core->postKeyEventForSession(session, kCommand, RXCoreEventFlagDown);
  takeDelivered();
  core->postKeyEventForSession(session, kKeyA, std::string("a"), kCommand, RXCoreEventFlagDown);
  EXPECT_EQ(takeDelivered(), Lines{"down 0 0x100100"});
  EXPECT_TRUE(core->keyIsPressedForSession(session, kKeyA, true, 0));
  core->postKeyEventForSession(session, kKeyA, std::string("a"), kCommand, RXCoreEventFlagUp);
  EXPECT_EQ(takeDelivered(), (Lines{"up 0 0x100100", "flags 55 0x100"}));
  EXPECT_FALSE(core->keyIsPressedForSession(session, kKeyA, true, 0));
}

// ---- Repeats ----

TEST_F(RXCoreTest, RepeatsWaitForTheDelayThenForTheInterval) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  struct Step {
    double after;  // seconds since the previous step
    RXCoreEventFlags flags;
    bool posted;
  };
  // The press is at 0, so the repeat at 0.3 is dropped and the one at 0.55 passes; 0.6 is too soon
  // after that, while 0.66 is 0.11 s later and passes. A dropped repeat does not restart the wait:
  // counted from the one dropped at 0.6, the next would be just 0.06 s on.
  const Step steps[] = {
      {0, RXCoreEventFlagDown, true},
      {0.3, RXCoreEventFlagRepeat, false},   // within the delay of the press
      {0.25, RXCoreEventFlagRepeat, true},   // the delay has passed
      {0.05, RXCoreEventFlagRepeat, false},  // within the interval of the repeat
      {0.06, RXCoreEventFlagRepeat, true},
      {0, RXCoreEventFlagRepeat | RXCoreEventFlagFromRepeatTimer,
       true},  // timers are never held back
      {0, RXCoreEventFlagUp, true},
      {0, RXCoreEventFlagRepeat, true},  // the release forgot the press
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    runMainFor(steps[i].after);
    core->postKeyEventForSession(session, kKeyA, std::nullopt, 0, steps[i].flags);
    const Lines lines = takeDelivered();
    EXPECT_EQ(lines.size(), steps[i].posted ? 1u : 0u);
    // For the press and the release the number of lines is enough. The last step shows that a
    // repeat keeps its repeat mark even with no press on record.
    if (!lines.empty() && (steps[i].flags & RXCoreEventFlagRepeat)) {
      EXPECT_EQ(lines[0], "down 0 0x100 repeat");
    }
  }
}

TEST_F(RXCoreTest, AnAutoRepeatingKeyRepeatsAtTheSystemRateUntilItsRelease) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  core->postKeyEventForSession(session, kKeyS, std::string("s"), kShift,
                               RXCoreEventFlagDown | RXCoreEventFlagAutoRepeat);
  EXPECT_EQ(takeDelivered(), (Lines{"flags 56 0x20100", "down 1 0x20100"}));
  // The core's own timer makes these repeats. The samples fall between due times: 0.45 is before
  // the first at 0.5, 0.55 is after it, and 0.85 takes in those at 0.6, 0.7 and 0.8.
  runMainFor(0.45);
  EXPECT_EQ(takeDelivered(), Lines{});
  runMainFor(0.1);
  EXPECT_EQ(takeDelivered(), Lines{"down 1 0x20100 repeat"});
  runMainFor(0.3);
  EXPECT_EQ(takeDelivered(), Lines(3, "down 1 0x20100 repeat"));

  core->postKeyEventForSession(session, kKeyS, std::string("s"), kShift, RXCoreEventFlagUp);
  EXPECT_EQ(takeDelivered(), (Lines{"up 1 0x20100", "flags 56 0x100"}));
  // A second is longer than the delay and the interval, so a timer that outlived the release would
  // show here.
  runMainFor(1);
  EXPECT_EQ(takeDelivered(), Lines{});
}

// ---- Auxiliary keys ----

TEST_F(RXCoreTest, AuxiliaryKeysAreSystemDefinedEventsOfTheSession) {
  const auto session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, 0, RXCoreEventFlagDown);
  // Waits past the 0.5 s delay, within which a key's repeat is held back, so that the hand-made
  // repeat counts as due.
  runMainFor(0.6);
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, 0, RXCoreEventFlagRepeat);
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, 0, RXCoreEventFlagUp);
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_EQ(delivered.size(), 3u);
  // data1 is the key code shifted left by 16 bits, plus 0xa00 for down or 0xb00 for up, plus 1 for
  // a repeat. Code 16 is 0x10, so its press is 0x100a00, its repeat 0x100a01 and its release
  // 0x100b00.
  const std::int64_t data1[] = {0x100a00, 0x100a01, 0x100b00};
  // The flags tell down from up but do not mark the repeat; that shows in data1 alone.
  const std::uint64_t flags[] = {0xa00, 0xa00, 0xb00};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Event& event = delivered[i].event;
    EXPECT_EQ(event.type(), platform::kEventSystemDefined);
    EXPECT_EQ(event.systemDefinedData(), (platform::SystemDefinedData{8, data1[i], -1}));
    EXPECT_EQ(event.flags(), flags[i]);
    EXPECT_EQ(event.integerValueField(platform::kEventSourceStateID),
              static_cast<std::int64_t>(EventSourceStateID::HIDSystemState));
  }
}

TEST_F(RXCoreTest, OnlyAnAuxiliaryPressPressesModifiersAndStartsRepeating) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  // No press is on record, so there is no delay to wait out and the repeat goes out at once,
  // without shift. With code 0, data1 is just 0xa00 plus 1.
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kVolumeUp}, kShift, RXCoreEventFlagRepeat);
  EXPECT_EQ(takeDelivered(), Lines{"aux 0xa01 0xa00"});
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kVolumeUp}, kShift,
                               RXCoreEventFlagDown | RXCoreEventFlagAutoRepeat);
  // The press does put shift down, but the auxiliary event's own flags stay 0xa00; shift shows in
  // the modifier line alone.
  EXPECT_EQ(takeDelivered(), (Lines{"flags 56 0x20100", "aux 0xa00 0xa00"}));
  // Covers the repeats due at 0.5 and 0.6 and stops short of the one at 0.7.
  runMainFor(0.65);
  EXPECT_EQ(takeDelivered(), (Lines{"aux 0xa01 0xa00", "aux 0xa01 0xa00"}));
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kVolumeUp}, kShift, RXCoreEventFlagUp);
  EXPECT_EQ(takeDelivered(), (Lines{"aux 0xb00 0xb00", "flags 56 0x100"}));
  runMainFor(1);
  EXPECT_EQ(takeDelivered(), Lines{});
}

TEST_F(RXCoreTest, ACallThatNeitherPressesNorReleasesPostsNothing) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  // None of these values says down, up or repeat, so neither overload posts, presses command or
  // records the key. The overload that takes modifiers alone differs: there 0 means release.
  for (const RXCoreEventFlags flags :
       {RXCoreEventFlags(0), RXCoreEventFlagLiveModifiers, RXCoreEventFlagAutoRepeat}) {
    SCOPED_TRACE(flags);
    core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand, flags);
    core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, kCommand, flags);
    EXPECT_EQ(takeDelivered(), Lines{});
    EXPECT_FALSE(core->keyIsPressedForSession(session, kKeyA, true, 0));
  }
}

// ---- State ----

TEST_F(RXCoreTest, StateIsRecordedPerRecordOrReadLiveFromTheSource) {
  // Control goes down before the session begins, so the session can learn of it from the live
  // state alone. Even so, live readings stay empty until the session has posted something.
  holdControlPhysically();
  const auto session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  // No event source yet: nothing live to read.
  EXPECT_EQ(core->keyModifierStateForSession(session, false, 0), 0u);
  EXPECT_FALSE(core->keyIsPressedForSession(session, kControlKey, false, 0));

  // Against the live state the held control stays in what the session records.
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand, 0x21);
  // Command joins the control already held, so the modifier line reads 0x140100. The key line has
  // 0x100100: the modifiers asked for, not the ones in force.
  EXPECT_EQ(takeDelivered(), (Lines{"flags 55 0x140100", "down 0 0x100100"}));
  EXPECT_TRUE(core->keyIsPressedForSession(session, kKeyA, true, 0));
  // Global and application events are recorded separately, so a key pressed globally does not
  // count as pressed in the application's record.
  EXPECT_FALSE(core->keyIsPressedForSession(session, kKeyA, true, RXCoreEventFlagApplication));
  EXPECT_TRUE(core->keyIsPressedForSession(session, kKeyA, false, 0));
  EXPECT_TRUE(core->keyIsPressedForSession(session, kControlKey, false, 0));
  EXPECT_EQ(core->keyModifierStateForSession(session, true, 0), kCommand | kControl);
  EXPECT_EQ(core->keyModifierStateForSession(session, true, RXCoreEventFlagApplication), 0u);
  // The live reading includes 0x100, which the recorded one lacks, so the two differ even when the
  // same modifiers are held.
  EXPECT_EQ(core->keyModifierStateForSession(session, false, 0), kCommand | kControl | 0x100);

  // The release names command alone, so control stays down and 0x40100 is left. In the shortcut
  // test control is among the named modifiers and is lifted, although the user held it.
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand, 0x24);
  EXPECT_EQ(takeDelivered(), (Lines{"up 0 0x100100", "flags 55 0x40100"}));
  EXPECT_FALSE(core->keyIsPressedForSession(session, kKeyA, true, 0));
  EXPECT_FALSE(core->keyIsPressedForSession(session, kKeyA, false, 0));
  EXPECT_EQ(core->keyModifierStateForSession(session, false, 0), kControl | 0x100);
}

// ---- Sessions ----

TEST_F(RXCoreTest, SharedSessionsCountTheirUsersAndEndWithTheLast) {
  const RXCoreSessionFlags shared = RXCoreSessionFlagShared | RXCoreSessionFlagHIDSystemState;
  const auto first = core->beginGlobalSessionWithFlags(shared);
  // This comparison also begins the session a second time, so first now has two users and takes
  // two endSession() calls to end.
  EXPECT_EQ(core->beginGlobalSessionWithFlags(shared), first);
  EXPECT_NE(core->beginGlobalSessionWithFlags(RXCoreSessionFlagShared), first);  // other flags
  const auto unshared = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  EXPECT_NE(unshared, first);
  EXPECT_NE(core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState), unshared);

  core->postKeyEventForSession(first, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
  takeDelivered();
  core->endSession(first);  // one user left: nothing is released
  EXPECT_EQ(takeDelivered(), Lines{});
  EXPECT_TRUE(core->keyIsPressedForSession(first, kKeyA, true, 0));
  core->endSession(first);
  EXPECT_EQ(takeDelivered(), Lines{"up 0 0x100"});
  // One end more than there were begins: it posts nothing, and the session stays closed to the
  // press that follows.
  core->endSession(first);
  core->postKeyEventForSession(first, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
  EXPECT_EQ(takeDelivered(), Lines{});

  // The ended session is no longer found: the next begin makes a new one.
  const auto next = core->beginGlobalSessionWithFlags(shared);
  EXPECT_NE(next, first);
  core->endSession(next);
}

TEST_F(RXCoreTest, EndingReleasesWhatTheSessionHoldsGloballyAndInItsApplication) {
  const RunningApplication target =
      ProcessWorld::launchApplication(applicationDescription("com.example.Target", "Target"));
  const auto session = core->beginSessionWithApplication("com.example.Target", std::nullopt, 0);
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand, RXCoreEventFlagDown);
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, 0, RXCoreEventFlagDown);
  core->postKeyEventForSession(session, kKeyS, std::nullopt, kShift,
                               RXCoreEventFlagDown | RXCoreEventFlagApplication);
  const std::string to = fmt::format(" to {}", target.processIdentifier);
  // Events of an application's session still take the global path unless the call carries the
  // application flag. The two sides count modifiers apart: shift's line reads 0x20100 and not
  // 0x120100, although command is held globally.
  EXPECT_EQ(takeDelivered(), (Lines{"flags 55 0x100100", "down 0 0x100100", "aux 0x100a00 0xa00",
                                    "flags 56 0x20100" + to, "down 1 0x20100" + to}));

  core->endSession(session);
  // What was pressed globally is released first, then what was pressed in the application. In both
  // parts the key comes up before its modifier, so it is released with the flags it was pressed
  // with.
  EXPECT_EQ(takeDelivered(), (Lines{"up 0 0x100100", "flags 55 0x100", "aux 0x100b00 0xb00",
                                    "up 1 0x20100" + to, "flags 56 0x100" + to}));
  core->postKeyEventForSession(session, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
  core->postReleaseEventsForSession(session, 1);
  EXPECT_EQ(takeDelivered(), Lines{});
}

TEST_F(RXCoreTest, ReleasingKeysLeavesTheSessionOpen) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  core->postKeyEventForSession(session, kKeyS, std::nullopt, kShift,
                               RXCoreEventFlagDown | RXCoreEventFlagAutoRepeat);
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kShift, RXCoreEventFlagDown);
  takeDelivered();
  // The second argument chooses what to release: 1 stands for keys and 2 for mouse buttons, so
  // both keys stay down here.
  core->postReleaseEventsForSession(session, 2);  // no mouse buttons are held
  EXPECT_EQ(takeDelivered(), Lines{});
  core->postReleaseEventsForSession(session, 1);
  // A went down last and comes up first, taking shift with it. S still reports 0x20100, the
  // modifiers of its press, though shift is up by then, and no second shift line follows.
  EXPECT_EQ(takeDelivered(), (Lines{"up 0 0x20100", "flags 56 0x100", "up 1 0x20100"}));
  runMainFor(1);  // the release stopped the repeat
  EXPECT_EQ(takeDelivered(), Lines{});
  core->postKeyEventForSession(session, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
  EXPECT_EQ(takeDelivered(), Lines{"down 0 0x100"});
}

TEST_F(RXCoreTest, ProcessIdentityOfASession) {
  const RunningApplication running =
      ProcessWorld::launchApplication(applicationDescription("com.example.Running", "Running"));
  const RunningApplication quit =
      ProcessWorld::launchApplication(applicationDescription("com.example.Quit", "Quit"));
  // Makes the identifier stale while the test still has the number. The queue is drained so that
  // the termination has been handled before the sessions begin.
  ProcessWorld::terminate(quit.processSerialNumber);
  drainMainQueue();
  struct Case {
    const char* name;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processIdentifier;
    Value pid;
  };
  // A stale process identifier gives way to the bundle identifier if that one runs. With neither
  // usable the result is empty, while -1 marks a session that names no application.
  const Case cases[] = {
      {"global", std::nullopt, std::nullopt, Value(-1)},
      {"valid process identifier", std::nullopt, running.processIdentifier,
       Value(running.processIdentifier)},
      {"running bundle", "com.example.Running", std::nullopt, Value(running.processIdentifier)},
      {"bundle that does not run", "com.example.Absent", std::nullopt, Value()},
      {"stale process identifier", std::nullopt, quit.processIdentifier, Value()},
      {"stale process identifier, running bundle", "com.example.Running", quit.processIdentifier,
       Value(running.processIdentifier)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session =
        core->beginSessionWithApplication(c.bundleIdentifier, c.processIdentifier, 0);
    EXPECT_EQ(core->pidForSession(session), c.pid);
    const Value info = core->processInfoDictForSession(session);
    // An empty value and -1 both stand for no process, so the dictionary entry and the serial
    // number have to be empty in either case.
    const bool runs = c.pid && c.pid != Value(-1);
    EXPECT_EQ(info[kQNApplicationCoreApplicationProcessIdentifierKey], runs ? c.pid : Value());
    EXPECT_EQ(core->psnForSession(session),
              runs ? NSValue_PSN::valueWithPSN(running.processSerialNumber) : Value());
  }
  EXPECT_EQ(core->pidForSession(nullptr), Value());
}

TEST_F(RXCoreTest, NothingReachesAnApplicationThatDoesNotRun) {
  const auto session = core->beginSessionWithApplication("com.example.Absent", std::nullopt, 0);
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand,
                               RXCoreEventFlagDown | RXCoreEventFlagApplication);
  core->postKeyEventForSession(session, RXCoreAuxKeyCode{kPlay}, 0,
                               RXCoreEventFlagDown | RXCoreEventFlagApplication);
  // Command is held back along with the key and the auxiliary event; none of them falls back to
  // the global path.
  EXPECT_EQ(takeDelivered(), Lines{});
  // What was meant for it is still recorded, and released at the end.
  EXPECT_TRUE(core->keyIsPressedForSession(session, kKeyA, true, RXCoreEventFlagApplication));
  core->endSession(session);
  EXPECT_EQ(takeDelivered(), Lines{});
}

TEST_F(RXCoreTest, FrontFirstBringsTheApplicationForwardAndPostsEitherWay) {
  const RunningApplication target =
      ProcessWorld::launchApplication(applicationDescription("com.example.Target", "Target"));
  // The second launch leaves the target behind another application, so that bringing it forward is
  // a visible change; the assertion below makes sure of that.
  ProcessWorld::launchApplication(applicationDescription("com.example.Other", "Other"));
  ASSERT_NE(ProcessWorld::frontProcess(), target.processSerialNumber);
  const auto session = core->beginSessionWithApplication("com.example.Target", std::nullopt, 0);
  core->postKeyEventForSession(session, kKeyA, std::nullopt, 0,
                               RXCoreEventFlagDown | RXCoreEventFlagFrontFirst);
  EXPECT_EQ(ProcessWorld::frontProcess(), target.processSerialNumber);
  // The line has no process suffix: the flag brings the target forward, but the key itself takes
  // the global path.
  EXPECT_EQ(takeDelivered(), Lines{"down 0 0x100"});

  // Without a process to bring forward the key is posted all the same.
  const auto absent = core->beginSessionWithApplication("com.example.Absent", std::nullopt, 0);
  core->postKeyEventForSession(absent, kKeyA, std::nullopt, 0,
                               RXCoreEventFlagDown | RXCoreEventFlagFrontFirst);
  EXPECT_EQ(ProcessWorld::frontProcess(), target.processSerialNumber);
  EXPECT_EQ(takeDelivered(), Lines{"down 0 0x100"});
}

TEST_F(RXCoreTest, TerminationEndsEveryTrackedSession) {
  ProcessWorld::launchApplication(applicationDescription("com.example.Target", "Target"));
  const auto global = core->beginGlobalSessionWithFlags(RXCoreSessionFlagShared);
  EXPECT_EQ(core->beginGlobalSessionWithFlags(RXCoreSessionFlagShared), global);  // two users
  const auto tracked = core->beginSessionWithApplication("com.example.Target", std::nullopt, 0);
  // Begun while its application did not run: never tracked, so not ended.
  const auto untracked = core->beginSessionWithApplication("com.example.Later", std::nullopt, 0);
  core->postKeyEventForSession(global, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
  core->postKeyEventForSession(tracked, kKeyS, std::nullopt, kCommand, RXCoreEventFlagDown);
  core->postKeyEventForSession(untracked, kLeftArrow, std::nullopt, 0, RXCoreEventFlagDown);
  takeDelivered();

  // Lets terminate() return to the test, so that the releases it causes can be examined.
  platform::Application::sharedApplication()->setExitsOnTerminate(false);
  platform::Application::sharedApplication()->terminate(nullptr);
  // The shared session had two users, yet termination ends it without waiting for the count to
  // reach zero. The arrow held by the untracked session does not come up.
  EXPECT_EQ(takeDelivered(), (Lines{"up 0 0x100", "up 1 0x100100", "flags 55 0x100"}));
  for (const auto& ended : {global, tracked}) {
    core->postKeyEventForSession(ended, kKeyA, std::nullopt, 0, RXCoreEventFlagDown);
    core->endSession(ended);
  }
  EXPECT_EQ(takeDelivered(), Lines{});
  core->postKeyEventForSession(untracked, kLeftArrow, std::nullopt, 0, RXCoreEventFlagUp);
  EXPECT_EQ(takeDelivered(), Lines{"up 123 0x100"});
}

TEST_F(RXCoreTest, AMissingSessionMakesEveryCallDoNothing) {
  // An empty pointer is accepted by the calls below: posting and ending do nothing, and the
  // queries give false, 0 or an empty value.
  const std::shared_ptr<RXCoreSession> none;
  core->postKeyEventForSession(none, kCommand, RXCoreEventFlagDown);
  core->postKeyEventForSession(none, kKeyA, std::nullopt, kCommand, RXCoreEventFlagDown);
  core->postKeyEventForSession(none, RXCoreAuxKeyCode{kPlay}, 0, RXCoreEventFlagDown);
  core->postReleaseEventsForSession(none, 1);
  core->endSession(none);
  EXPECT_EQ(takeDelivered(), Lines{});
  EXPECT_FALSE(core->keyIsPressedForSession(none, kKeyA, true, 0));
  EXPECT_EQ(core->keyModifierStateForSession(none, false, 0), 0u);
  EXPECT_EQ(core->processInfoDictForSession(none), Value());
  EXPECT_EQ(core->psnForSession(none), Value());
}

TEST_F(RXCoreTest, ANewHostForgetsTheSharedCoreWithoutReleasingAnything) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  // Leaves a key, a modifier and a repeat behind, so that both a release and a late timer would
  // have something to send.
  core->postKeyEventForSession(session, kKeyA, std::nullopt, kCommand,
                               RXCoreEventFlagDown | RXCoreEventFlagAutoRepeat);
  // The event path forgets what it delivered before the core is forgotten,
  // so a release would show here.
  platform::testing::resetSimulatedHost();
  EXPECT_EQ(takeDelivered(), Lines{});
  // The fixture still owns the old core, so a new one cannot reuse its address and the comparison
  // holds.
  EXPECT_NE(RXCore::sharedCore(), core);
  // The old session is a dead handle, whichever core it meets.
  RXCore::sharedCore()->postKeyEventForSession(session, kKeyA, std::nullopt, 0, RXCoreEventFlagUp);
  runMainFor(1);
  EXPECT_EQ(takeDelivered(), Lines{});
}

// ---- Threads ----

TEST_F(RXCoreTest, ASessionEndedWhileAnotherThreadPostsTakesNoMoreEvents) {
  const auto session = core->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  // Counts finished press and release pairs, and goes on counting after the end, when the calls do
  // nothing, so the waits below can finish. It is atomic because both threads use it.
  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) {
      core->postKeyEventForSession(session, kLeftArrow, std::nullopt, kControl | kFunction, 0x21);
      core->postKeyEventForSession(session, kLeftArrow, std::nullopt, kControl | kFunction, 0x24);
      ++rounds;
    }
  });
  while (rounds < 20) std::this_thread::yield();
  core->endSession(session);
  // Taken once endSession() has returned: from here the log must not grow, so a post already under
  // way has to be finished or refused before the end returns.
  const std::size_t atEnd = EventTap::deliveredEventsForTesting().size();
  // Waiting for 20 more rounds makes sure that the poster calls into the ended session; otherwise
  // the sizes could match just because the thread had not run.
  const int roundsAtEnd = rounds;
  while (rounds < roundsAtEnd + 20) std::this_thread::yield();
  // The thread uses locals of this test, and destroying a std::thread that is still joinable ends
  // the program, so it is stopped and joined before the checks.
  stop = true;
  poster.join();
  EXPECT_EQ(EventTap::deliveredEventsForTesting().size(), atEnd);
  // Whatever the end caught, nothing stays held.
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::HIDSystemState) & (kControl | kFunction),
            0u);
  // The end may fall between a press and its release; the arrow then has to be lifted by the end
  // itself.
  EXPECT_FALSE(EventSource::keyState(EventSourceStateID::HIDSystemState, kLeftArrow));
}

}  // namespace
