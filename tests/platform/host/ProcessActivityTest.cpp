/*
 * Tests activities that a process begins and ends by token. Beginning one adds it to the list in
 * progress and records a change; ending it by the same token takes it off and records another. The
 * simulated system version decides whether activities exist at all.
 */
#include "platform/host/ProcessActivity.h"

#include <gtest/gtest.h>

#include "platform/host/HostConfiguration.h"

namespace platform {
namespace {

using Change = ProcessActivity::Change;

TEST(ProcessActivityTest, TheAppNapOptionsAreTheUserInitiatedAndLatencyCriticalBits) {
  // The two checked values differ in their low bits by 0x100000 alone: 0xEFFFFF leaves that bit
  // clear, and 0xFFFFFF sets it.
  EXPECT_EQ(kActivityUserInitiatedAllowingIdleSystemSleep | kActivityLatencyCritical,
            0xFF00EFFFFFULL);
  EXPECT_EQ(kActivityUserInitiated, 0x00FFFFFFULL);
}

TEST(ProcessActivityTest, ActivitiesLastFromBeginToEndByToken) {
  auto first = ProcessActivity::beginActivity(0xFF00EFFFFF, "Disable App Nap");
  auto second = ProcessActivity::beginActivity(0xFFFFFF, "Scripts");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->identifier(), second->identifier());
  EXPECT_EQ(first->reason(), "Disable App Nap");
  EXPECT_EQ(
      ProcessActivity::activitiesInProgress(),
      (std::vector<ProcessActivityInfo>{{first->identifier(), 0xFF00EFFFFF, "Disable App Nap"},
                                        {second->identifier(), 0xFFFFFF, "Scripts"}}));
  ProcessActivity::endActivity(first);
  ProcessActivity::endActivity(first);  // a second end changes nothing
  // A null token is accepted, which suits callers on systems where beginActivity returns null.
  ProcessActivity::endActivity(nullptr);
  EXPECT_EQ(ProcessActivity::activitiesInProgress(),
            (std::vector<ProcessActivityInfo>{{second->identifier(), 0xFFFFFF, "Scripts"}}));
  const auto changes = ProcessActivity::changesForTesting();
  // Two begins and one end make three changes; the repeated end and the null end record nothing.
  // The token can still be read after its activity has ended.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(changes[0].began);
  EXPECT_TRUE(changes[1].began);
  EXPECT_EQ(changes[2], (Change{false, {first->identifier(), 0xFF00EFFFFF, "Disable App Nap"}}));
}

TEST(ProcessActivityTest, SystemsBefore10_9HaveNoActivities) {
  HostConfiguration::setOsVersion({10, 8, 5});
  EXPECT_FALSE(ProcessActivity::isAvailable());
  EXPECT_EQ(ProcessActivity::beginActivity(1, "x"), nullptr);
  EXPECT_TRUE(ProcessActivity::activitiesInProgress().empty());
  // Availability follows the version set at the moment of the call, and 10.9.0 itself already
  // counts.
  HostConfiguration::setOsVersion({10, 9, 0});
  EXPECT_TRUE(ProcessActivity::isAvailable());
}

}  // namespace
}  // namespace platform
