// Mediation between this process and another one on a private session bus:
// the other process runs a mediator of its own (tests/tools/ResourceMediatorPeer.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/system/QNResourceMediator.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/platform/ipc/BusPeer.h"

// Named: the tests are compiled in batches with other files.
namespace qn_resource_mediator_bus_test {

using P = QNResourceMediationProtocol;
using Kind = QNResourceMediationMessageKind;
using platform::testing::runMainUntilCondition;

constexpr const char* kResource = "test.device";

using Change = std::pair<std::uint64_t, std::int32_t>;

class Owner : public QNResourceMediatorDelegate {
 public:
  // (level, pid of the user it was asked for, 0 for the own wish)
  std::vector<Change> changes;
  // (pid, result) of every answer to a request, and pids of users gone.
  std::vector<std::pair<std::int32_t, std::uint64_t>> answers;
  std::vector<std::int32_t> disappeared;
  void resourceMediatorUserRespondedToAccessRequest(QNResourceMediator&,
                                                    const std::shared_ptr<QNResourceUser>& user,
                                                    std::uint64_t result) override {
    answers.emplace_back(user->pid(), result);
  }
  void resourceMediatorUserDisappeared(QNResourceMediator&,
                                       const std::shared_ptr<QNResourceUser>& user) override {
    disappeared.push_back(user->pid());
  }
  void resourceMediatorSetApplicationAccessForResource(QNResourceMediator&, std::uint64_t access,
                                                       const std::shared_ptr<QNResourceUser>& by,
                                                       AccessCompletion completion) override {
    changes.emplace_back(access, by ? by->pid() : 0);
    completion(kQNResourceAccessResultGranted);
  }
};

class QNResourceMediatorBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.addObserver(
        "org.tarnwell.test.mediator.actual", std::nullopt,
        [this](const platform::DistributedNotification& n) {
          if (n.senderProcessIdentifier == peer.pid()) peersActual = n.object.value_or("");
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
    ASSERT_TRUE(peer.start(platform::testing::currentStateRoot() / "dbus",
                           TARNWELL_RESOURCE_MEDIATOR_PEER, {kResource, "50"}));
    mediator = QNResourceMediator::initMediatorForResourceWithIdentifier(kResource, owner);
    mediator->setPreferredAccess(QNResourceAccessExclusive);
    mediator->setActive(true);
    ASSERT_TRUE(runMainUntilCondition([&] {
      return mediator->actualAccess() == QNResourceAccessExclusive &&
             mediator->resourceUserForPID(peer.pid(), false);
    }));
  }
  void TearDown() override {
    // A set-up that failed may have made none.
    if (mediator) mediator->setActive(false);
    platform::DistributedNotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  }

  void tellPeerToWant(std::uint64_t access) {
    platform::DistributedNotificationCenter::defaultCenter().post(
        "org.tarnwell.test.mediator.want", std::to_string(access), platform::Value(), true);
  }

  platform::testing::BusPeer peer;
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<QNResourceMediator> mediator;
  std::string peersActual;
};

// The other process asks with a higher pressure, gets the device, and gives
// it back when it no longer wants it.
TEST_F(QNResourceMediatorBusTest, RequestGrantAndRelease) {
  const std::int32_t other = peer.pid();
  EXPECT_EQ(mediator->resourceUserForPID(other, false)->accessPressure(), 50u);
  tellPeerToWant(QNResourceAccessExclusive);
  ASSERT_TRUE(runMainUntilCondition([&] { return peersActual == "3"; }));
  EXPECT_EQ(mediator->actualAccess(), QNResourceAccessNone);
  ASSERT_FALSE(owner->changes.empty());
  EXPECT_EQ(owner->changes.back(), (Change{QNResourceAccessNone, other}));
  tellPeerToWant(QNResourceAccessNone);
  ASSERT_TRUE(runMainUntilCondition(
      [&] { return mediator->actualAccess() == QNResourceAccessExclusive && peersActual == "1"; }));
  EXPECT_EQ(owner->changes.back(), (Change{QNResourceAccessExclusive, 0}));
}

// A peer that crashes while it holds the device is forgotten, and what it
// held comes back to the process that wants it.
TEST_F(QNResourceMediatorBusTest, APeerThatDiesHoldingTheDeviceIsForgotten) {
  const std::int32_t other = peer.pid();
  tellPeerToWant(QNResourceAccessExclusive);
  ASSERT_TRUE(runMainUntilCondition([&] { return peersActual == "3"; }));
  EXPECT_EQ(mediator->actualAccess(), QNResourceAccessNone);
  peer.kill();
  ASSERT_TRUE(runMainUntilCondition([&] {
    return mediator->actualAccess() == QNResourceAccessExclusive &&
           !mediator->resourceUserForPID(other, false);
  })) << "the holder that went away still blocks";
  EXPECT_EQ(owner->disappeared, std::vector<std::int32_t>{other});
  EXPECT_EQ(owner->changes.back(), (Change{QNResourceAccessExclusive, 0}));
}

// A request to a peer that hangs ends with an error after the time limit (on
// the virtual clock); the peer is still forgotten once it dies.
TEST_F(QNResourceMediatorBusTest, ARequestAHungPeerNeverAnswersEndsInTime) {
  const std::int32_t other = peer.pid();
  tellPeerToWant(QNResourceAccessExclusive);
  ASSERT_TRUE(runMainUntilCondition([&] { return peersActual == "3"; }));
  peer.signal(SIGSTOP);
  // Another wish than the one it was given way under: the holder is asked.
  mediator->setPreferredAccess(QNResourceAccessShared);
  platform::testing::runMainFor(kQNResourceAccessRequestTimeLimit - 0.5);
  EXPECT_TRUE(owner->answers.empty());
  platform::testing::runMainFor(1);
  EXPECT_EQ(owner->answers, (std::vector<std::pair<std::int32_t, std::uint64_t>>{
                                {other, kQNResourceAccessResultTimedOut}}));
  EXPECT_EQ(mediator->actualAccess(), QNResourceAccessNone);
  peer.kill();
  ASSERT_TRUE(
      runMainUntilCondition([&] { return mediator->actualAccess() == QNResourceAccessShared; }));
  EXPECT_FALSE(mediator->resourceUserForPID(other, false));
}

// Another process that claims to be someone else is not listened to, however
// hard it presses; the holder keeps the device.
TEST_F(QNResourceMediatorBusTest, AForgedRequestDoesNotMakeTheHolderLetGo) {
  platform::testing::LogCapture log;
  const auto ownPid = static_cast<std::int32_t>(::getpid());
  const std::int32_t claimed = peer.pid() + 1;
  const std::size_t changesBefore = owner->changes.size();
  peer.relay(P::notificationName(kResource, Kind::AccessRequest),
             *P::encode(P::fullAccessRequest(
                 claimed, ownPid, std::numeric_limits<std::uint64_t>::max(), 1e12, kResource)));
  ASSERT_TRUE(runMainUntilCondition([&] {
    return log.contains("claims pid " + std::to_string(claimed) + " but comes from pid " +
                        std::to_string(peer.pid()));
  }));
  platform::testing::drainMainQueue();
  EXPECT_EQ(mediator->actualAccess(), QNResourceAccessExclusive);
  EXPECT_EQ(owner->changes.size(), changesBefore);
  EXPECT_FALSE(mediator->resourceUserForPID(claimed, false));
}

}  // namespace qn_resource_mediator_bus_test
