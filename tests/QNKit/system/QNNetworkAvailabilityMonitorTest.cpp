/*
 * Checks how the network monitor turns reachability flags into a yes or no for its host. The tests
 * set the flags for a host name, switch monitoring on and read the answer. Switching on brings a
 * first report at once, while later changes arrive only when the main run loop runs in its default
 * mode. Flags and the number of scheduled watches are shared by the whole process, so counts are
 * compared with a baseline taken at the start of a test.
 */
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "platform/host/NetworkReachability.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using namespace platform;
using platform::testing::drainMainQueue;
using qnkit_testing::KeyValueLog;

constexpr const char* kHost = "updates.example.com";

TEST(QNNetworkAvailabilityMonitorTest, FollowsTheHostWhileMonitoring) {
  const auto others = NetworkReachability::scheduledCount();  // e.g. the shared monitor's
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  EXPECT_FALSE(monitor->networkAvailable());
  KeyValueLog log(monitor, "networkAvailable");
  monitor->setMonitorNetworkAvailability(true);
  EXPECT_TRUE(monitor->networkAvailable());  // the first report comes at once
  // Switching on while already on must not schedule a second watch, so the count rises by one in
  // total.
  monitor->setMonitorNetworkAvailability(true);
  EXPECT_EQ(NetworkReachability::scheduledCount(), others + 1);
  NetworkReachability::setFlagsForHost(kHost, 0);  // the network drops
  drainMainQueue();
  EXPECT_FALSE(monitor->networkAvailable());
  NetworkReachability::setFlagsForHost(kHost, 0);  // told again, same value
  drainMainQueue();
  // Each report is logged, even one that repeats the value: true from switching on, then false
  // twice for the two reports of 0.
  EXPECT_EQ(log.values, (std::vector<Value>{true, false, false}));
  monitor->setMonitorNetworkAvailability(false);
  // Switching off takes the watch off the run loop, which is why the flags set next never reach
  // the monitor.
  EXPECT_EQ(NetworkReachability::scheduledCount(), others);
  NetworkReachability::setFlagsForHost(kHost, kReachabilityFlagReachable);
  drainMainQueue();
  EXPECT_FALSE(monitor->networkAvailable());  // switching off keeps the last value
}

TEST(QNNetworkAvailabilityMonitorTest, AvailabilityRule) {
  // Reachable is needed, and ConnectionRequired cancels it unless the address is local or the
  // connection can come up on demand or on traffic. InterventionRequired cancels the on-traffic
  // case again, because a user would have to step in.
  const std::tuple<ReachabilityFlags, bool> cases[] = {
      {0, false},
      {kReachabilityFlagReachable, true},
      {kReachabilityFlagConnectionRequired, false},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired, false},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired |
           kReachabilityFlagInterventionRequired,
       false},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired |
           kReachabilityFlagIsLocalAddress,
       true},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired |
           kReachabilityFlagConnectionOnDemand,
       true},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired |
           kReachabilityFlagConnectionOnTraffic,
       true},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired |
           kReachabilityFlagConnectionOnTraffic | kReachabilityFlagInterventionRequired,
       false},
  };
  // One monitor goes through all the cases, so each report must replace the value left by the one
  // before.
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  monitor->setMonitorNetworkAvailability(true);
  for (const auto& [flags, expected] : cases) {
    NetworkReachability::setFlagsForHost(kHost, flags);
    drainMainQueue();
    EXPECT_EQ(monitor->networkAvailable(), expected) << std::hex << flags;
  }
}

TEST(QNNetworkAvailabilityMonitorTest, CallbacksWaitWhileAMenuIsTracked) {
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  monitor->setMonitorNetworkAvailability(true);
  // The default applies to hosts without flags of their own, as here, so it reaches the monitor
  // without naming the host.
  NetworkReachability::setDefaultFlags(0);
  // This is the mode a run loop is in while a menu is open. The watch is scheduled for the default
  // mode only, so the report stays queued and the old value holds until the drain.
  RunLoop::main().runPendingWork(kEventTrackingRunLoopMode);
  EXPECT_TRUE(monitor->networkAvailable());
  drainMainQueue();
  EXPECT_FALSE(monitor->networkAvailable());
}

TEST(QNNetworkAvailabilityMonitorTest, FailuresLeaveTheValueButMonitoringIsOn) {
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  NetworkReachability::setCreationFails(true);
  monitor->setMonitorNetworkAvailability(true);
  // The switch records what was asked for, not whether a watch could be created, so it reads true
  // with nothing being watched.
  EXPECT_TRUE(monitor->monitorNetworkAvailability());
  EXPECT_FALSE(monitor->networkAvailable());
  // Needed before the second attempt: switching on a monitor that is already on does nothing, so
  // creation would not be tried again.
  monitor->setMonitorNetworkAvailability(false);
  NetworkReachability::setCreationFails(false);
  // With nullopt the host has no flags to give, unlike 0, which is itself a report. Creation works
  // this time and the first report is what fails.
  NetworkReachability::setFlagsForHost(kHost, std::nullopt);
  monitor->setMonitorNetworkAvailability(true);
  EXPECT_FALSE(monitor->networkAvailable());
}

TEST(QNNetworkAvailabilityMonitorTest, ANewHostTakesEffectAfterSwitchingOffAndOn) {
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  monitor->setMonitorNetworkAvailability(true);
  NetworkReachability::setFlagsForHost("other.example.com", 0);
  // The running watch keeps the host it was created with, so the drain below brings nothing from
  // the new one and the answer stays true.
  monitor->setHostName("other.example.com");
  drainMainQueue();
  EXPECT_TRUE(monitor->networkAvailable());
  monitor->setMonitorNetworkAvailability(false);
  // The new watch is created with the current host name, and its first report gives false without
  // a drain.
  monitor->setMonitorNetworkAvailability(true);
  EXPECT_FALSE(monitor->networkAvailable());
}

TEST(QNNetworkAvailabilityMonitorTest, ASwitchFromAnotherThreadReturnsAfterTheFirstReport) {
  const auto others = NetworkReachability::scheduledCount();
  auto monitor = QNNetworkAvailabilityMonitor::initWithHostname(kHost);
  std::atomic<bool> returned{false};
  // A plain bool is enough here: the main thread reads it only after join, which orders the
  // worker's write before that read.
  bool availableOnReturn = false;
  std::thread worker([&] {
    monitor->setMonitorNetworkAvailability(true);
    availableOnReturn = monitor->networkAvailable();
    returned = true;
  });
  const auto deadline = platform::testing::outcomeWaitDeadline();
  // The worker's switch waits for a first report that is delivered on the main run loop, so this
  // thread has to keep running it. Joining straight away would leave each thread waiting for the
  // other.
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    RunLoop::main().runPendingWork(kRunLoopDefaultMode);
    // Sleeps until work arrives but for 10 ms at most, so the flag and the deadline are looked at
    // again even when nothing is queued.
    RunLoop::main().waitForWork(kRunLoopDefaultMode, std::chrono::milliseconds(10));
  }
  worker.join();
  EXPECT_TRUE(availableOnReturn);
  // The watch is still scheduled after the worker has ended: it belongs to the monitor and the
  // main run loop, not to the thread that switched it on.
  EXPECT_EQ(NetworkReachability::scheduledCount(), others + 1);
}

TEST(QNNetworkAvailabilityMonitorTest, SharedMonitorWatchesAPublicHostFromTheStart) {
  auto shared = QNNetworkAvailabilityMonitor::sharedMonitor();
  // Both calls give the same object, already switched on, so users of the shared monitor need not
  // start it themselves.
  EXPECT_EQ(shared, QNNetworkAvailabilityMonitor::sharedMonitor());
  EXPECT_TRUE(shared->monitorNetworkAvailability());
  EXPECT_FALSE(shared->hostName().empty());
}

}  // namespace
