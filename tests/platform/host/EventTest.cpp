/*
 * Checks the Event value on its own, away from taps and delivery: the integer and double views of
 * its fields, the system-defined data it carries, and the mask bits made from its types.
 */
#include "platform/host/Event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

TEST(EventTest, IntegerAndDoubleViewsFollowEachOther) {
  Event event(kEventScrollWheel, {10, 20});
  event.setIntegerValueField(kScrollWheelEventDeltaAxis2, -3);
  EXPECT_EQ(event.doubleValueField(kScrollWheelEventDeltaAxis2), -3.0);
  event.setDoubleValueField(kScrollWheelEventFixedPtDeltaAxis1, -2.75);
  // The integer view cuts toward zero, so -2.75 reads as -2 and not -3, while the double view
  // keeps the fraction.
  EXPECT_EQ(event.integerValueField(kScrollWheelEventFixedPtDeltaAxis1), -2);
  EXPECT_EQ(event.doubleValueField(kScrollWheelEventFixedPtDeltaAxis1), -2.75);
  // Full 64-bit user data survives.
  const std::int64_t big = (std::int64_t(1) << 62) + 1;
  // This number needs 63 bits. A double holds 53 significant bits, so storing it as one would lose
  // the final 1.
  event.setIntegerValueField(kEventSourceUserData, big);
  EXPECT_EQ(event.integerValueField(kEventSourceUserData), big);
}

TEST(EventTest, UnknownFieldsAndUnrepresentableDoublesAreHarmless) {
  Event event(kEventMouseMoved);
  // Not a usable field: the write is ignored and the read gives 0.
  event.setIntegerValueField(kEventFieldCount, 7);
  EXPECT_EQ(event.integerValueField(kEventFieldCount), 0);
  // Neither NaN nor 1e300 fits a 64-bit integer, and converting them directly is undefined in C++,
  // so the integer view answers 0.
  event.setDoubleValueField(kScrollWheelEventPointDeltaAxis1,
                            std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(event.integerValueField(kScrollWheelEventPointDeltaAxis1), 0);
  event.setDoubleValueField(kScrollWheelEventPointDeltaAxis2, 1e300);
  EXPECT_EQ(event.integerValueField(kScrollWheelEventPointDeltaAxis2), 0);
}

TEST(EventTest, SystemDefinedDataTravelsWithTheEventAndTakesPartInEquality) {
  Event event(kEventSystemDefined);
  EXPECT_EQ(event.systemDefinedData(), SystemDefinedData{});
  const SystemDefinedData aux{8, (std::int64_t(16) << 16) | 0xa00, -1};
  event.setSystemDefinedData(aux);
  const Event copy = event;
  EXPECT_EQ(copy.systemDefinedData(), aux);
  Event other = event;
  // Differs from the first data in a single bit, 0xb00 against 0xa00, which is enough to make the
  // events unequal.
  other.setSystemDefinedData({8, (std::int64_t(16) << 16) | 0xb00, -1});
  EXPECT_NE(other, event);
}

TEST(EventTest, MaskBitsMatchTheTapMasks) {
  EventMask listener = 0;
  for (EventType type :
       {kEventLeftMouseDown, kEventLeftMouseUp, kEventRightMouseDown, kEventRightMouseUp,
        kEventMouseMoved, kEventLeftMouseDragged, kEventRightMouseDragged, kEventOtherMouseDown,
        kEventOtherMouseUp, kEventOtherMouseDragged}) {
    listener |= eventMaskBit(type);
  }
  // Types 1 to 7 give 0xFE, and types 25 to 27 give 0x0E000000.
  EXPECT_EQ(listener, 0x0E0000FEu);
  EXPECT_EQ(eventMaskBit(kEventScrollWheel), EventMask(1) << 22);
  // This type has no bit of its own, so no mask can ask for it.
  EXPECT_EQ(eventMaskBit(kEventTapDisabledByTimeout), 0u);
}

}  // namespace
}  // namespace platform
