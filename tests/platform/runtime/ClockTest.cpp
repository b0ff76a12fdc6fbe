/*
 * Drives the process-wide Clock through its static calls and checks wall time, awake time, time
 * zone, deadlines and listeners. Expected times are offsets from kTestStartDate and
 * kTestStartAwakeTime, so a test on the virtual clock needs it at that start when its body begins.
 * The fixture adds observers that read the clock while a notification is being delivered, which
 * shows whether the time moved before or after the post.
 */
#include "platform/runtime/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

using testing::kTestStartAwakeTime;
using testing::kTestStartDate;

TEST(ClockTest, EveryTestStartsOnTheSameVirtualMorningInUtc) {
  EXPECT_TRUE(Clock::isVirtual());
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate);
  EXPECT_DOUBLE_EQ(Clock::awakeTime(), kTestStartAwakeTime);
  EXPECT_EQ(Clock::timeZoneName(), "UTC");
  // 2026-03-02 09:00:00 UTC in Unix time.
  EXPECT_DOUBLE_EQ(kTestStartDate + kUnixToReferenceDate, 1772442000.0);
}

TEST(ClockTest, AdvanceMovesWallAndAwakeTogetherAndIgnoresGoingBack) {
  Clock::advance(2.5);
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 2.5);
  EXPECT_DOUBLE_EQ(Clock::awakeTime(), kTestStartAwakeTime + 2.5);
  Clock::advance(-10);
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 2.5);
  Clock::advanceAwakeTo(kTestStartAwakeTime + 1);  // earlier: ignored
  EXPECT_DOUBLE_EQ(Clock::awakeTime(), kTestStartAwakeTime + 2.5);
  // Awake time goes from +2.5 to +4, and wall time must follow by the same 1.5 seconds.
  Clock::advanceAwakeTo(kTestStartAwakeTime + 4);
  EXPECT_DOUBLE_EQ(Clock::awakeTime(), kTestStartAwakeTime + 4);
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 4);
}

// Both times are read inside the observer, so they are the clock's values at delivery, not after
// the call under test returned.
struct Recorded {
  std::string name;
  AbsoluteTime wall;
  TimeInterval awake;
};

// One callback listens on both centers and appends to one list, so the tests can check order
// across centers, and an extra notification heard on either breaks their count of two.
class ClockNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* center :
         {&NotificationCenter::defaultCenter(), &NotificationCenter::workspaceCenter()}) {
      center->addObserver(
          "", nullptr,
          [this](const Notification& n) {
            seen.push_back({n.name, Clock::now(), Clock::awakeTime()});
          },
          this);
    }
  }
  // The observers capture this fixture, so they must be gone before it is destroyed, or a later
  // post would write into a dead vector.
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
    NotificationCenter::workspaceCenter().removeObserversOwnedBy(this);
  }
  std::vector<Recorded> seen;
};

// The sleep notice must still see the old wall time and the wake notice the time 3600 seconds on,
// while awake time has not moved at all.
TEST_F(ClockNotificationTest, SleepPostsBothSidesAndOnlyWallTimeMoves) {
  Clock::simulateSleep(3600);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, kWorkspaceWillSleepNotification);
  EXPECT_DOUBLE_EQ(seen[0].wall, kTestStartDate);
  EXPECT_EQ(seen[1].name, kWorkspaceDidWakeNotification);
  EXPECT_DOUBLE_EQ(seen[1].wall, kTestStartDate + 3600);
  EXPECT_DOUBLE_EQ(seen[1].awake, kTestStartAwakeTime);
}

// Unlike advance, setWallTime accepts going back, here by a day, and its observer already sees the
// new time.
TEST_F(ClockNotificationTest, WallJumpAndZoneChangePostTheirNotifications) {
  Clock::setWallTime(kTestStartDate - 86400);
  Clock::setTimeZone("Europe/Berlin");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, kSystemClockDidChangeNotification);
  EXPECT_DOUBLE_EQ(seen[0].wall, kTestStartDate - 86400);
  EXPECT_DOUBLE_EQ(seen[0].awake, kTestStartAwakeTime);
  EXPECT_EQ(seen[1].name, kSystemTimeZoneDidChangeNotification);
  EXPECT_EQ(Clock::timeZoneName(), "Europe/Berlin");
}

// Keys are the addresses of the locals; their values are never read. Two keys share 1005, so
// stepping past it must land on 1010, and once b moves and c is cleared nothing may remain at
// 1005.
TEST(ClockTest, DeadlinesAreKeptPerKeyAndSteppedInOrder) {
  int a, b, c;
  Clock::setDeadline(&a, 1010.0);
  Clock::setDeadline(&b, 1005.0);
  Clock::setDeadline(&c, 1005.0);
  EXPECT_EQ(Clock::nextDeadline(), 1005.0);
  EXPECT_EQ(Clock::nextDeadlineAfter(1005.0), 1010.0);  // strictly after
  Clock::setDeadline(&b, 1020.0);                       // moved, not added
  Clock::setDeadline(&c, std::nullopt);
  EXPECT_EQ(Clock::nextDeadline(), 1010.0);
  EXPECT_EQ(Clock::nextDeadlineAfter(1010.0), 1020.0);
  Clock::setDeadline(&a, std::nullopt);
  Clock::setDeadline(&b, std::nullopt);
  EXPECT_EQ(Clock::nextDeadlineAfter(0), std::nullopt);
}

// Cleared deadlines leave their storage for later ones: a key set after
// another was cleared is its own, and clearing one key leaves the others.
TEST(ClockTest, DeadlinesSetAfterOthersWereClearedBelongToTheirOwnKeys) {
  int a, b, c;
  Clock::setDeadline(&a, 1010.0);
  Clock::setDeadline(&b, 1005.0);
  Clock::setDeadline(&a, std::nullopt);
  Clock::setDeadline(&b, std::nullopt);
  Clock::setDeadline(&c, 1030.0);
  // Set after c but due earlier, so it comes first; moving it to 1040 below must uncover c's 1030.
  Clock::setDeadline(&a, 1020.0);
  EXPECT_EQ(Clock::nextDeadline(), 1020.0);
  Clock::setDeadline(&a, 1040.0);  // moved: c's stays
  EXPECT_EQ(Clock::nextDeadline(), 1030.0);
  Clock::setDeadline(&c, std::nullopt);
  EXPECT_EQ(Clock::nextDeadline(), 1040.0);
  Clock::setDeadline(&a, std::nullopt);
  EXPECT_EQ(Clock::nextDeadlineAfter(0), std::nullopt);
}

// The three changes before removal count one call each, the sleep included although it posts two
// notifications; the last advance must go unheard.
TEST(ClockTest, ListenersHearEveryChange) {
  int calls = 0;
  auto token = Clock::addListener([&] { ++calls; });
  Clock::advance(1);
  Clock::setWallTime(0);
  Clock::simulateSleep(5);
  Clock::removeListener(token);
  Clock::advance(1);
  EXPECT_EQ(calls, 3);
}

TEST(ClockTest, RealClockFollowsTheSystem) {
  Clock::useRealClock();
  EXPECT_FALSE(Clock::isVirtual());
  double unixNow = static_cast<double>(std::time(nullptr));
  // std::time drops the fraction of a second, so the two readings can differ by almost one second
  // even when taken together.
  EXPECT_NEAR(Clock::now() + kUnixToReferenceDate, unixNow, 2.0);
  TimeInterval a = Clock::awakeTime();
  TimeInterval b = Clock::awakeTime();
  EXPECT_LE(a, b);
  // Virtual controls do not move the real clock.
  AbsoluteTime before = Clock::now();
  Clock::advance(1000);
  // An advance that took effect would show a difference of at least 1000; the bound of 10 leaves
  // room for real time passing between the readings.
  EXPECT_LT(Clock::now() - before, 10);
}

}  // namespace
}  // namespace platform
