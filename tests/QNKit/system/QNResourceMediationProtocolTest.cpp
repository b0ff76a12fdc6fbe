#include "QNKit/system/QNResourceMediationProtocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/platform/ipc/BusPeer.h"

namespace {

using Kind = QNResourceMediationMessageKind;
using P = QNResourceMediationProtocol;
using platform::DistributedNotification;
using platform::Value;

// Asked when used: the test program's main may run the tests in a process
// of its own (platform/testing/ChildProcessEnd.h).
std::int32_t ownPid() { return static_cast<std::int32_t>(::getpid()); }

DistributedNotification message(const Value& fields, std::int32_t sender = ownPid()) {
  return {P::notificationName("apple.remote", Kind::AccessRequest), *P::encode(fields), Value(),
          sender};
}

TEST(QNResourceMediationProtocolTest, NamesCarryTheResourceAndTheKind) {
  EXPECT_EQ(P::notificationName("apple.remote", Kind::Status),
            "com.quenlark.resourcemediator.apple.remote.status");
  EXPECT_EQ(P::notificationName("apple.remote", Kind::AccessResponse),
            "com.quenlark.resourcemediator.apple.remote.accessResponse");
  EXPECT_EQ(P::kindOfNotificationName("apple.remote",
                                      "com.quenlark.resourcemediator.apple.remote.accessRequest"),
            Kind::AccessRequest);
  EXPECT_FALSE(
      P::kindOfNotificationName("other", "com.quenlark.resourcemediator.apple.remote.scan"));
}

// Every form survives the trip through the centre with its fields and types.
TEST(QNResourceMediationProtocolTest, MessagesTravelAsPropertyListTextInTheObject) {
  const std::vector<Value> forms = {
      P::broadcastScan(ownPid(), "apple.remote"),
      P::targetedScan(ownPid(), ownPid(), "apple.remote"),
      P::broadcastStatus(ownPid(), "apple.remote", 3, 1, 50, Value()),
      P::broadcastStatus(ownPid(), "apple.remote", 2, 2, 25, Value::dictionary({{"mode", 1}})),
      P::targetedStatus(ownPid(), ownPid(), "apple.remote", 1, 1, Value()),
      P::fullAccessRequest(ownPid(), ownPid(), 50, 1234.5, "apple.remote"),
      P::shortAccessRequest(ownPid(), ownPid(), "apple.remote"),
      P::accessResponse(ownPid(), ownPid(), "apple.remote", 2),
  };
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  std::vector<Value> received;
  center.addObserver(
      P::notificationName("apple.remote", Kind::Status), std::nullopt,
      [&](const DistributedNotification& n) {
        if (auto fields = P::receive(n, ownPid())) received.push_back(*fields);
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately, &received);
  for (const Value& fields : forms) ASSERT_TRUE(P::post("apple.remote", Kind::Status, fields));
  platform::testing::drainMainQueue();
  center.removeObserversOwnedBy(&received);
  ASSERT_EQ(received, forms);
  EXPECT_TRUE(received[2]["broadcastInfo"].isString());
  EXPECT_EQ(received[2]["broadcastInfo"].asString(), "");
  EXPECT_EQ(received[5]["accessStartTime"].doubleValue(), 1234.5);
  EXPECT_FALSE(received[6]["accessPressure"]);
}

TEST(QNResourceMediationProtocolTest, ReceivingDropsWhatIsNotForThisParticipant) {
  platform::testing::LogCapture log;
  const std::string name = P::notificationName("apple.remote", Kind::Scan);
  // Text that is no property list: dropped and logged, cut short.
  const std::string garbage(10000, 'x');
  EXPECT_FALSE(P::receive({name, garbage, Value(), ownPid()}, ownPid()));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("Error decoding resource mediator notification object 'xxx"),
            std::string::npos);
  EXPECT_LT(log.lines()[0].size(), 1000u);
  // A property list that is no dictionary: dropped silently.
  EXPECT_FALSE(P::receive({name, *P::encode(Value::array({1, 2})), Value(), ownPid()}, ownPid()));
  EXPECT_EQ(log.lines().size(), 1u);
  // No text: a message without fields.
  auto empty = P::receive({name, std::nullopt, Value(), ownPid()}, ownPid());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0u);
  // Targeted at another participant.
  EXPECT_FALSE(
      P::receive(message(P::targetedScan(ownPid(), ownPid() + 1, "apple.remote")), ownPid()));
  EXPECT_TRUE(
      P::receive(message(P::targetedScan(ownPid() + 1, ownPid(), "apple.remote")), ownPid()));
}

// Participants of this process may speak under any pid; another process
// only under its own.
TEST(QNResourceMediationProtocolTest, AnotherProcessSpeaksOnlyForItself) {
  platform::testing::LogCapture log;
  const Value forged = P::fullAccessRequest(77, ownPid(), std::numeric_limits<std::uint64_t>::max(),
                                            0, "apple.remote");
  EXPECT_FALSE(P::receive(message(forged, 4242), ownPid()));
  EXPECT_TRUE(log.contains("claims pid 77 but comes from pid 4242"));
  EXPECT_FALSE(P::receive(message(forged, 0), ownPid()));
  EXPECT_TRUE(P::receive(message(forged, ownPid()), ownPid()));
  EXPECT_TRUE(P::receive(message(P::fullAccessRequest(4242, ownPid(), 50, 0, "apple.remote"), 4242),
                         ownPid()));
}

TEST(QNResourceMediationProtocolTest, ArbitrationByPressureThenStartTime) {
  struct Case {
    std::uint64_t ownPressure;
    double ownStart;
    std::uint64_t askerPressure;
    double askerStart;
    bool granted;
  };
  const std::vector<Case> cases = {
      {25, 100, 50, 0, true},     // higher pressure wins whatever the times
      {50, 0, 25, 100, false},    // lower pressure loses
      {25, 100, 25, 200, true},   // equal pressure: the later wish wins
      {25, 200, 25, 100, false},  // ... and the earlier one loses
      {25, 100, 25, 100, false},  // a full tie favours the asked participant
      {0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ownPressure << "/" << c.ownStart << " vs "
                                      << c.askerPressure << "/" << c.askerStart);
    EXPECT_EQ(P::grantsAccess(c.ownPressure, c.ownStart, {c.askerPressure, c.askerStart}),
              c.granted);
  }
}

// A full request missing its terms reads them as 0; a short one is judged
// with the asker's reported pressure at the time it arrives, so an owner's
// explicit request can win.
TEST(QNResourceMediationProtocolTest, RequestTermsOfFullAndShortRequests) {
  const auto full = P::requestTerms(P::fullAccessRequest(9, 8, 40, 12.5, "r"), 99, 1000);
  EXPECT_EQ(full.accessPressure, 40u);
  EXPECT_EQ(full.accessStartTime, 12.5);
  const auto partial =
      P::requestTerms(Value::dictionary({{"pid", 9}, {"accessPressure", 40}}), 99, 1000);
  EXPECT_EQ(partial.accessStartTime, 0);
  const auto shortTerms = P::requestTerms(P::shortAccessRequest(9, 8, "r"), 25, 1000);
  EXPECT_EQ(shortTerms.accessPressure, 25u);
  EXPECT_EQ(shortTerms.accessStartTime, 1000);
  EXPECT_TRUE(P::grantsAccess(25, 500, shortTerms));
  EXPECT_FALSE(P::grantsAccess(26, 500, shortTerms));
  EXPECT_FALSE(
      P::grantsAccess(25, 500, P::requestTerms(P::shortAccessRequest(9, 8, "r"), 0, 1000)));
}

TEST(QNResourceMediationProtocolTest, BlockersByWishAndTheUsersReportedAccess) {
  struct Case {
    std::uint64_t wish, userActual, userPreferred, userPressure;
    bool blocks;
  };
  const std::uint64_t N = QNResourceAccessNone, S = QNResourceAccessShared,
                      X = QNResourceAccessExclusive, U = QNResourceAccessUnknown;
  const std::vector<Case> cases = {
      {S, S, S, 25, false},  // shared users tolerate each other
      {S, X, X, 25, true},   // a: an exclusive user blocks a shared wish
      {X, S, S, 25, true},   // b: any user blocks an exclusive wish
      {X, X, X, 99, true},   //
      {X, N, X, 0, false},   // a user that holds nothing
      {X, U, U, 10, true},   // c: never reported, lower pressure
      {X, U, U, 25, false},  // c: not lower
      {X, U, S, 10, false},  // c: reported a wish it does not hold
      {X, 7, 7, 10, true},   // values above 3 count as unknown
      {N, X, X, 25, false},  // a wish for nothing meets no blocker
      {U, X, X, 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.wish << ": " << c.userActual << "/" << c.userPreferred
                                      << "/" << c.userPressure);
    EXPECT_EQ(P::isBlocker(c.wish, 25, c.userActual, c.userPreferred, c.userPressure), c.blocks);
  }
}

// Across two real processes on a private bus: a request in the peer's own
// name is taken, one that claims another participant's pid is dropped.
TEST(QNResourceMediationProtocolBusTest, AForgedRequestFromAnotherProcessIsDropped) {
  platform::testing::LogCapture log;
  platform::testing::BusPeer peer;
  ASSERT_TRUE(peer.start(platform::testing::currentStateRoot() / "dbus"));
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  const std::string name = P::notificationName("apple.remote", Kind::AccessRequest);
  std::vector<Value> taken;
  int arrived = 0;
  center.addObserver(
      name, std::nullopt,
      [&](const DistributedNotification& n) {
        ++arrived;
        if (auto fields = P::receive(n, ownPid())) taken.push_back(*fields);
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately, &taken);
  const std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  peer.relay(name,
             *P::encode(P::fullAccessRequest(ownPid() + 1, ownPid(), maximum, 0, "apple.remote")));
  peer.relay(name, *P::encode(P::fullAccessRequest(peer.pid(), ownPid(), 50, 0, "apple.remote")));
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return arrived == 2; }));
  center.removeObserversOwnedBy(&taken);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(P::integerField(taken[0], "pid"), peer.pid());
  EXPECT_EQ(P::unsignedField(taken[0], "accessPressure"), 50u);
  EXPECT_TRUE(log.contains("claims pid " + std::to_string(ownPid() + 1) + " but comes from pid " +
                           std::to_string(peer.pid())));
}

}  // namespace
