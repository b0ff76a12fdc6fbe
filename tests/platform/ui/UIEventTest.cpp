/*
 * Builds events through UIEvent::otherEventWithType and checks what their window server form, the
 * result of cgEvent, carries. One test covers which types the factory accepts, one the mapping of
 * flags, time, place and data, and the last sends an event through a live tap. That one needs its
 * order: the tap's source joins the run loop before the post, and the queue is drained before the
 * deliveries are read.
 */
#include "platform/ui/UIEvent.h"

#include <gtest/gtest.h>

#include "platform/host/Displays.h"
#include "platform/host/EventTap.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

TEST(UIEventTest, OnlyTheOtherEventTypesCanBeMade) {
  struct Case {
    UIEventType type;
    bool made;
  };
  for (const Case& c :
       {Case{kUIEventTypeAppKitDefined, true}, Case{kUIEventTypeSystemDefined, true},
        Case{kUIEventTypeApplicationDefined, true}, Case{kUIEventTypePeriodic, true},
        Case{kEventKeyDown, false}, Case{kEventFlagsChanged, false}, Case{17, false}}) {
    // The cases share one expectation, so the trace is what tells which type failed.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(UIEvent::otherEventWithType(c.type, {}, 0, 0, 0, 0, 0, 0).has_value(), c.made);
  }
}

TEST(UIEventTest, TheWindowServerEventCarriesWhatTheEventWasMadeWith) {
  // The first data value packs two parts: 16 shifted left by 16 bits, or 0x100000, joined with
  // 0xa00, gives 0x100a00.
  const auto made = UIEvent::otherEventWithType(kUIEventTypeSystemDefined, {0, 0}, 0xa00, 0, 0, 8,
                                                (std::int64_t(16) << 16) | 0xa00, -1);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->subtype(), 8);
  EXPECT_EQ(made->data2(), -1);
  const Event event = made->cgEvent();
  EXPECT_EQ(event.type(), kEventSystemDefined);
  EXPECT_EQ(event.flags(), 0xa00u);
  EXPECT_EQ(event.timestamp(), 0u);
  // The screen's origin is the main display's bottom-left corner.
  EXPECT_EQ(event.location(), (Point{0, Displays::mainDisplay().frame.size.height}));
  EXPECT_EQ(event.systemDefinedData(),
            (SystemDefinedData{8, (std::int64_t(16) << 16) | 0xa00, -1}));
  EXPECT_EQ(event.integerValueField(kEventSourceStateID), 0);

  const auto later =
      UIEvent::otherEventWithType(kUIEventTypeApplicationDefined, {10, 20}, 0, 12.5, 0, 1, 2, 3);
  ASSERT_TRUE(later);
  // Seconds become whole nanoseconds: 12.5 × 1,000,000,000 = 12,500,000,000.
  EXPECT_EQ(later->cgEvent().timestamp(), 12'500'000'000u);
}

TEST(UIEventTest, TheSubtypeAndDataSurviveTapsAndDelivery) {
  auto tap = EventTap::create(EventTapLocation::HID, EventTapPlacement::HeadInsert,
                              EventTapOptions::Default, eventMaskBit(kEventSystemDefined),
                              [](EventType, Event& event) {
                                // The tap changes the event in place, so the added flag in the
                                // delivered event proves that it passed through here.
                                event.setFlags(event.flags() | kEventFlagMaskNonCoalesced);
                                return true;
                              });
  ASSERT_TRUE(tap);
  RunLoop::current().addSource(tap->runLoopSource(), kRunLoopCommonModes);
  const auto made =
      UIEvent::otherEventWithType(kUIEventTypeSystemDefined, {}, 0xb00, 0, 0, 8, 0x100b00, -1);
  ASSERT_TRUE(made);
  EventTap::post(EventTapLocation::HID, made->cgEvent());
  testing::drainMainQueue();
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_EQ(delivered.size(), 1u);
  // The flags are the posted 0xb00 plus the tap's bit, while subtype and data arrive unchanged.
  EXPECT_EQ(delivered[0].event.flags(), 0xb00u | kEventFlagMaskNonCoalesced);
  EXPECT_EQ(delivered[0].event.systemDefinedData(), (SystemDefinedData{8, 0x100b00, -1}));
}

}  // namespace
}  // namespace platform
