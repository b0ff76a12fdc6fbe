// The display link on the virtual clock: sixty ticks a second while it runs,
// none once stopped or freed, and the failures tests can inject.
#include "platform/ui/DisplayLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"

namespace platform::testing {
namespace {

TEST(DisplayLinkTest, TicksSixtyTimesASecondWhileRunning) {
  int error = -1;
  auto link = DisplayLink::createWithActiveDisplays(&error);
  ASSERT_TRUE(link);
  EXPECT_EQ(error, kDisplayLinkSuccess);
  std::vector<TimeInterval> ticks;
  link->setOutputCallback([&](DisplayLink&, TimeInterval now, TimeInterval out) {
    ticks.push_back(now);
    EXPECT_NEAR(out - now, DisplayLink::kRefreshPeriod, 1e-9);
    return kDisplayLinkSuccess;
  });
  runMainFor(0.5);
  EXPECT_TRUE(ticks.empty());  // not started
  EXPECT_EQ(link->start(), kDisplayLinkSuccess);
  EXPECT_TRUE(link->isRunning());
  const TimeInterval started = Clock::awakeTime();
  runMainFor(0.1);
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_NEAR(ticks.front() - started, 1.0 / 60, 1e-9);
  link->stop();
  EXPECT_FALSE(link->isRunning());
  runMainFor(0.1);
  EXPECT_EQ(ticks.size(), 6u);

  // A freed link ticks no more.
  link->start();
  link.reset();
  runMainFor(0.1);
  EXPECT_EQ(ticks.size(), 6u);
}

TEST(DisplayLinkTest, InjectedFailuresHitTheNextCallOnly) {
  int error = 0;
  DisplayLink::failNextCreationForTesting(-6661);
  EXPECT_EQ(DisplayLink::createWithActiveDisplays(&error), nullptr);
  EXPECT_EQ(error, -6661);
  auto link = DisplayLink::createWithActiveDisplays(&error);
  ASSERT_TRUE(link);
  EXPECT_EQ(error, kDisplayLinkSuccess);
  DisplayLink::failNextStartForTesting(-6670);
  EXPECT_EQ(link->start(), -6670);
  EXPECT_FALSE(link->isRunning());
  EXPECT_EQ(link->start(), kDisplayLinkSuccess);
  EXPECT_TRUE(link->isRunning());
}

}  // namespace
}  // namespace platform::testing
