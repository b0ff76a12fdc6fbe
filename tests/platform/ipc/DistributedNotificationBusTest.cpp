/*
 * Checks that notifications cross between this process and a peer on a private bus, that the
 * peer's posts obey suspension, and that an unreachable session bus leaves the center working in
 * process only. The fixture's observer copies what it is handed into a list. The tests post a
 * ping, pump the main run loop until the expected number of pongs is there, and then look at the
 * newest entry. The last test stands outside the fixture because it needs a process with no bus.
 */
#include "platform/ipc/DistributedNotificationBus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Task.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/platform/ipc/BusPeer.h"

namespace platform {
namespace {

using testing::runMainUntilCondition;

// A second process on the test's own bus.
class DistributedNotificationBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added before the peer starts, so start-up traffic can land in the list too; tests therefore
    // count by name and do not rely on its size.
    DistributedNotificationCenter::defaultCenter().addObserver(
        "", std::nullopt, [this](const DistributedNotification& n) { heard.push_back(n); },
        NotificationSuspensionBehavior::Hold, this);
    ASSERT_TRUE(peer.start(testing::currentStateRoot() / "dbus"));
    peerPid = peer.pid();
  }

  void TearDown() override {
    // The callback writes to heard through this, and the peer's destructor still posts a "quit"
    // ping after heard is destroyed. Removing the observer here keeps that post away from the dead
    // list.
    DistributedNotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  }

  int count(const std::string& name) const {
    int n = 0;
    for (const auto& notification : heard) n += notification.name == name;
    return n;
  }
  // Points into heard, so the result holds only until the next notification is appended: use it
  // before pumping the loop again.
  const DistributedNotification* last(const std::string& name) const {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  testing::BusPeer peer;
  pid_t peerPid = -1;
  std::vector<DistributedNotification> heard;
};

// The peer's notifications carry its pid as the bus daemon knows it; ours
// reach it the same way, and our own post reaches us once.
TEST_F(DistributedNotificationBusTest, PostsCrossProcessesWithTheSendersPidFromTheBus) {
  auto& center = DistributedNotificationCenter::defaultCenter();
  center.post("org.tarnwell.test.ping", "hello", Value::dictionary({{"pid", 1}, {"count", 3}}),
              true);
  ASSERT_TRUE(runMainUntilCondition([&] { return count("org.tarnwell.test.pong") == 1; }));
  const DistributedNotification* pong = last("org.tarnwell.test.pong");
  // The peer puts the sender pid it saw behind the bar: from process 4242 this reads "hello|4242",
  // not the 1 claimed in the user info.
  EXPECT_EQ(pong->object, "hello|" + std::to_string(::getpid()));
  EXPECT_EQ(pong->senderProcessIdentifier, peerPid);
  // The user info travels as a property list; a pid it claims is just data.
  EXPECT_EQ(pong->userInfo["count"].integerValue(), 3);
  // Would be 2 if our post were delivered both locally and on its way back from the bus.
  EXPECT_EQ(count("org.tarnwell.test.ping"), 1);
  EXPECT_EQ(last("org.tarnwell.test.ping")->senderProcessIdentifier, ::getpid());
}

// Posts of other processes meet the suspension behaviours as local posts do.
TEST_F(DistributedNotificationBusTest, SuspendedObserversHoldPostsOfOtherProcesses) {
  auto& center = DistributedNotificationCenter::defaultCenter();
  int immediate = 0;
  center.addObserver(
      "org.tarnwell.test.pong", std::nullopt, [&](const DistributedNotification&) { ++immediate; },
      NotificationSuspensionBehavior::DeliverImmediately, &immediate);
  center.setSuspended(true);
  center.post("org.tarnwell.test.ping", "held", Value(), true);
  // This observer is not held, so its call proves that the pong has arrived. Without that, the
  // zero below could just mean that it was still on its way.
  ASSERT_TRUE(runMainUntilCondition([&] { return immediate == 1; }));
  EXPECT_EQ(count("org.tarnwell.test.pong"), 0);  // held while suspended
  center.setSuspended(false);
  ASSERT_TRUE(runMainUntilCondition([&] { return count("org.tarnwell.test.pong") == 1; }));
  EXPECT_EQ(last("org.tarnwell.test.pong")->object, "held|" + std::to_string(::getpid()));
  center.removeObserversOwnedBy(&immediate);
}

TEST(DistributedNotificationBusLogTest, WithoutABusTheCentreStaysInProcessAndSaysSoOnce) {
  testing::LogCapture log;
  const char* previous = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv may invalidate the pointer from getenv; nullopt remembers that the
  // variable was unset, which an empty string could not.
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwell-bus", 1);
  EXPECT_FALSE(DistributedNotificationBus::connectSessionBus());
  // The second failure is there for the log check below: two attempts, one line.
  EXPECT_FALSE(DistributedNotificationBus::connectSessionBus());
  if (saved)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(DistributedNotificationBus::isConnected());
  EXPECT_FALSE(DistributedNotificationCenter::defaultCenter().hasTransport());
  // Once, in words: where the bus should be, and what that means.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "The session bus cannot be reached (No such file or directory): notifications stay "
            "inside this program.");

  Error error;
  EXPECT_FALSE(DistributedNotificationBus::connect("unix:path=/nonexistent/bus", &error));
  EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
}

}  // namespace
}  // namespace platform
