/*
 * Drives simulated network reachability by setting flags for a host or for all hosts by default,
 * and watches which references call back. A change is queued and delivered when the main run loop
 * runs in a mode the reference is scheduled in. The fixture collects the delivered flags in one
 * list, so each test can check both their number and their values.
 */
#include "platform/host/NetworkReachability.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

class NetworkReachabilityTest : public ::testing::Test {
 protected:
  std::shared_ptr<NetworkReachability> scheduled(const std::string& host, std::string_view mode) {
    auto reference = NetworkReachability::createWithName(host);
    EXPECT_TRUE(reference);
    // The callback captures the fixture and appends to its list, so the order of the entries is
    // the order of delivery.
    reference->setCallback(
        [this](NetworkReachability&, ReachabilityFlags flags) { calls.push_back(flags); });
    EXPECT_TRUE(reference->scheduleWithRunLoop(RunLoop::mainShared(), mode));
    return reference;
  }
  std::vector<ReachabilityFlags> calls;
};

TEST_F(NetworkReachabilityTest, ChangesOfItsHostCallBackOnItsRunLoop) {
  auto reference = scheduled("Example.com", kRunLoopDefaultMode);
  ReachabilityFlags flags = 0;
  ASSERT_TRUE(reference->getFlags(&flags));
  EXPECT_EQ(flags, kReachabilityFlagReachable);
  NetworkReachability::setFlagsForHost("other.org", 0);
  // Host names match without regard to case, so this reaches the reference made for Example.com,
  // while the change to other.org does not. That leaves exactly one call.
  NetworkReachability::setFlagsForHost("example.COM", 0);
  EXPECT_TRUE(calls.empty());
  testing::drainMainQueue();
  EXPECT_EQ(calls, std::vector<ReachabilityFlags>{0});
  NetworkReachability::setDefaultFlags(0);  // the host has flags of its own
  testing::drainMainQueue();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(NetworkReachabilityTest, DefaultModeOnlyWaitsWhileAMenuIsTracked) {
  auto reference = scheduled("example.com", kRunLoopDefaultMode);
  // No flags were set for this host itself, so it follows the default and the change concerns it.
  NetworkReachability::setDefaultFlags(0);
  // A pass in the event tracking mode must leave the callback queued; the drain afterwards
  // delivers it, so it is delayed and not lost.
  RunLoop::main().runPendingWork(kEventTrackingRunLoopMode);
  EXPECT_TRUE(calls.empty());
  testing::drainMainQueue();
  EXPECT_EQ(calls, std::vector<ReachabilityFlags>{0});
}

TEST_F(NetworkReachabilityTest, UnscheduledOrUnreadableReferencesStayQuiet) {
  auto reference = scheduled("example.com", kRunLoopDefaultMode);
  // A second schedule on the same loop and mode is refused and leaves the count at one.
  EXPECT_FALSE(reference->scheduleWithRunLoop(RunLoop::mainShared(), kRunLoopDefaultMode));
  EXPECT_EQ(NetworkReachability::scheduledCount(), 1u);
  // Without a value the flags become unreadable: getFlags fails, and the change produces no
  // callback.
  NetworkReachability::setFlagsForHost("example.com", std::nullopt);
  testing::drainMainQueue();
  ReachabilityFlags flags = 0;
  EXPECT_FALSE(reference->getFlags(&flags));
  EXPECT_TRUE(calls.empty());
  // Unscheduling has to name the mode used for scheduling; the common modes don't stand in for the
  // default mode.
  EXPECT_FALSE(reference->unscheduleFromRunLoop(RunLoop::mainShared(), kRunLoopCommonModes));
  EXPECT_TRUE(reference->unscheduleFromRunLoop(RunLoop::mainShared(), kRunLoopDefaultMode));
  EXPECT_EQ(NetworkReachability::scheduledCount(), 0u);
  NetworkReachability::setFlagsForHost("example.com", kReachabilityFlagReachable);
  testing::drainMainQueue();
  EXPECT_TRUE(calls.empty());
}

TEST_F(NetworkReachabilityTest, CreationCanFail) {
  EXPECT_FALSE(NetworkReachability::createWithName(""));
  NetworkReachability::setCreationFails(true);
  EXPECT_FALSE(NetworkReachability::createWithName("example.com"));
}

}  // namespace
}  // namespace platform
