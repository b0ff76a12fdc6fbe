/*
 * Checks the key and flag states that EventSource keeps and the events that sources create.
 * Hardware events update the HID state at once, and the combined session state only after they
 * have passed the session taps, so the tests pump the run loop between the two checks. Events made
 * by a source carry its state identifier, its user data and the flags held in that state at the
 * moment of creation.
 */
#include "platform/host/EventSource.h"

#include <gtest/gtest.h>

#include "platform/host/EventTap.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

constexpr std::uint16_t kCommandKey = 55;
constexpr std::uint16_t kLetterA = 0;

// The press and the release have the same type and keycode and differ only in the command flag, so
// the key's state has to be worked out from the flags.
Event commandFlags(bool down) {
  Event event(kEventFlagsChanged, {}, down ? kEventFlagMaskCommand : 0);
  event.setIntegerValueField(kKeyboardEventKeycode, kCommandKey);
  return event;
}

TEST(EventSourceTest, EachStateFollowsItsPartOfThePath) {
  // A session tap holds the event back: the HID state already has it, the
  // combined session state not yet.
  auto tap = EventTap::create(EventTapLocation::Session, EventTapPlacement::HeadInsert,
                              EventTapOptions::ListenOnly, ~EventMask(0),
                              [](EventType, Event&) { return true; });
  // The tap gets events through this source, so the injected event waits until drainMainQueue runs
  // the loop. That gap is where the two states can be seen to differ.
  RunLoop::current().addSource(tap->runLoopSource(), kRunLoopDefaultMode);
  EventTap::injectHardwareEvent(commandFlags(true));
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::HIDSystemState), kEventFlagMaskCommand);
  EXPECT_TRUE(EventSource::keyState(EventSourceStateID::HIDSystemState, kCommandKey));
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::CombinedSessionState), 0u);
  testing::drainMainQueue();
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::CombinedSessionState),
            kEventFlagMaskCommand);
  EXPECT_TRUE(EventSource::keyState(EventSourceStateID::CombinedSessionState, kCommandKey));

  // Session posts never touch the HID state.
  auto session = EventSource::create(EventSourceStateID::CombinedSessionState);
  EventTap::post(EventTapLocation::Session, session->createKeyboardEvent(kLetterA, true));
  testing::drainMainQueue();
  EXPECT_TRUE(EventSource::keyState(EventSourceStateID::CombinedSessionState, kLetterA));
  EXPECT_FALSE(EventSource::keyState(EventSourceStateID::HIDSystemState, kLetterA));

  // No pump is needed before the checks, as the HID state changes during the injection itself.
  EventTap::injectHardwareEvent(commandFlags(false));
  EXPECT_FALSE(EventSource::keyState(EventSourceStateID::HIDSystemState, kCommandKey));
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::HIDSystemState), 0u);
}

TEST(EventSourceTest, EventsCarryTheSourceAndItsLiveFlags) {
  // Command stays held from here on, which is why events made by the HID source carry the command
  // flag without anyone setting it.
  EventTap::post(EventTapLocation::HID, commandFlags(true));
  auto hid = EventSource::create(EventSourceStateID::HIDSystemState);
  hid->setUserData(0x5158);
  const Event down = hid->createKeyboardEvent(kLetterA, true);
  EXPECT_EQ(down.type(), kEventKeyDown);
  EXPECT_EQ(down.flags(), kEventFlagMaskCommand);
  EXPECT_EQ(down.integerValueField(kKeyboardEventKeycode), kLetterA);
  EXPECT_EQ(down.integerValueField(kEventSourceUserData), 0x5158);
  EXPECT_EQ(down.integerValueField(kEventSourceStateID), 1);
  EXPECT_EQ(hid->createKeyboardEvent(kLetterA, false).type(), kEventKeyUp);

  auto own = EventSource::create(EventSourceStateID::Private);
  const Event press = own->createMouseEvent(kEventOtherMouseDown, {3, 4}, 4);
  // A private source follows no shared state, so the held command key does not show in its flags.
  EXPECT_EQ(press.flags(), 0u);
  EXPECT_EQ(press.integerValueField(kEventSourceStateID), -1);
  EXPECT_EQ(press.integerValueField(kMouseEventButtonNumber), 4);
  EXPECT_EQ(press.location(), (Point{3, 4}));
  EventSource::noteEvent(EventSourceStateID::Private, commandFlags(true));  // nothing to follow

  // The empty event is stamped the same way, and an event made elsewhere
  // takes the source's identity but keeps its own flags.
  testing::advanceClock(2.5);
  const Event empty = hid->createEvent();
  EXPECT_EQ(empty.type(), kEventNull);
  EXPECT_EQ(empty.flags(), kEventFlagMaskCommand);
  EXPECT_EQ(empty.integerValueField(kKeyboardEventKeycode), 0);
  EXPECT_EQ(empty.integerValueField(kEventSourceUserData), 0x5158);
  EXPECT_EQ(empty.integerValueField(kEventSourceStateID), 1);
  // Timestamps are in nanoseconds of the test clock, so the 2.5 seconds advanced above count as
  // 2.5e9 on top of the start time.
  EXPECT_EQ(empty.timestamp(), std::uint64_t((testing::kTestStartAwakeTime + 2.5) * 1e9));
  Event foreign(kEventSystemDefined, {}, 0xa00);
  hid->setAsSourceOf(foreign);
  // Command is still held, but setAsSourceOf leaves the 0xa00 given at construction alone.
  EXPECT_EQ(foreign.flags(), 0xa00u);
  EXPECT_EQ(foreign.integerValueField(kEventSourceUserData), 0x5158);
  EXPECT_EQ(foreign.integerValueField(kEventSourceStateID), 1);

  EventSource::resetForTesting();
  EXPECT_EQ(EventSource::flagsState(EventSourceStateID::HIDSystemState), 0u);
  EXPECT_FALSE(EventSource::keyState(EventSourceStateID::CombinedSessionState, kCommandKey));
}

}  // namespace
}  // namespace platform
