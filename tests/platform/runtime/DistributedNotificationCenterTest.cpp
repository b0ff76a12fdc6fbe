/*
 * Registers observers with a distributed center, posts to them and checks who is called, on which
 * thread and in what order. A post does not call observers itself; it leaves the delivery to the
 * run loop of the thread that registered them, so the tests post, pump that loop and then read the
 * recorded calls. Name and object select the observers, and while the center is suspended each
 * observer's behavior decides what happens to a post not marked immediate. A transport gets a copy
 * of local posts, and receive feeds in notifications from outside.
 */
#include "platform/runtime/DistributedNotificationCenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

using Behavior = NotificationSuspensionBehavior;

// The test framework builds a new fixture for each test, so observers and recorded calls do not
// carry over from one test to the next.
class DistributedNotificationCenterTest : public ::testing::Test {
 protected:
  DistributedNotificationCenter center;
  std::vector<std::string> calls;

  DistributedNotificationCenter::ObserverToken record(
      const std::string& tag, std::string name, std::optional<std::string> object = std::nullopt,
      Behavior behavior = Behavior::Coalesce, const void* owner = nullptr) {
    return center.addObserver(
        std::move(name), std::move(object),
        [this, tag](const DistributedNotification& n) {
          // Tag "uid", name "Ping", object "501" and k "!" give "uid:Ping/501!". A missing object
          // shows as "-" and a missing k adds nothing, as in "any:Pong/-".
          calls.push_back(tag + ":" + n.name + "/" + n.object.value_or("-") +
                          n.userInfo["k"].asString());
        },
        behavior, owner);
  }
};

TEST_F(DistributedNotificationCenterTest, DeliversOnTheRegisteringRunLoopNotInsidePost) {
  record("any", "");
  record("named", "Ping");
  record("uid", "Ping", "501");
  center.post("Ping", "501", Value::dictionary({{"k", "!"}}));
  center.post("Pong");
  EXPECT_TRUE(calls.empty());
  testing::drainMainQueue();
  EXPECT_EQ(calls, (std::vector<std::string>{"any:Ping/501!", "named:Ping/501!", "uid:Ping/501!",
                                             "any:Pong/-"}));
}

TEST_F(DistributedNotificationCenterTest, AnotherSenderDoesNotReachAFilteredObserver) {
  record("uid", "Ping", "501");
  center.post("Ping", "502");
  // A post without an object is no wildcard: it does not match an observer that asks for a certain
  // object.
  center.post("Ping");
  testing::drainMainQueue();
  EXPECT_TRUE(calls.empty());
}

TEST_F(DistributedNotificationCenterTest, RemovedBeforeDeliveryIsNotCalled) {
  int owner = 0;
  auto token = record("a", "Ping");
  record("b", "Ping", std::nullopt, Behavior::Coalesce, &owner);
  record("c", "Other", std::nullopt, Behavior::Coalesce, &owner);
  center.post("Ping");
  center.post("Other");
  center.removeObserver(token);
  // Both posts are already queued, so removal has to be honored at delivery. Owner and name must
  // both match: "b" goes, while "c" has the same owner but another name and stays as the one
  // remaining observer.
  center.removeObserversOwnedBy(&owner, "Ping");
  testing::drainMainQueue();
  EXPECT_EQ(calls, (std::vector<std::string>{"c:Other/-"}));
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(DistributedNotificationCenterTest, SuspensionFollowsEachObserversBehaviour) {
  record("drop", "", std::nullopt, Behavior::Drop);
  record("coalesce", "", std::nullopt, Behavior::Coalesce);
  record("hold", "", std::nullopt, Behavior::Hold);
  record("now", "", std::nullopt, Behavior::DeliverImmediately);
  center.setSuspended(true);
  center.post("A", std::nullopt, Value::dictionary({{"k", "1"}}));
  center.post("A", std::nullopt, Value::dictionary({{"k", "2"}}));
  testing::drainMainQueue();
  EXPECT_EQ(calls, (std::vector<std::string>{"now:A/-1", "now:A/-2"}));
  calls.clear();
  // The immediate flag overrides suspension for all four behaviors, even Drop. It does not release
  // the "A" posts held back earlier; those wait for the resume.
  center.post("B", std::nullopt, Value(), /*deliverImmediately=*/true);
  testing::drainMainQueue();
  EXPECT_EQ(calls, (std::vector<std::string>{"drop:B/-", "coalesce:B/-", "hold:B/-", "now:B/-"}));
  calls.clear();
  center.setSuspended(false);
  testing::drainMainQueue();
  // Of the two "A" posts, Drop lost both, Coalesce kept the latest and Hold kept both in order.
  // The last observer had them already and gets no repeat.
  EXPECT_EQ(calls, (std::vector<std::string>{"coalesce:A/-2", "hold:A/-1", "hold:A/-2"}));
}

// A transport carries each post out; what it brings in keeps the sender it
// vouched for and meets the same suspension rules.
TEST_F(DistributedNotificationCenterTest, ATransportCarriesPostsOutAndBringsOthersIn) {
  struct Recorder : DistributedNotificationTransport {
    std::vector<std::pair<DistributedNotification, bool>> sent;
    void send(const DistributedNotification& n, bool immediately) override {
      sent.emplace_back(n, immediately);
    }
  };
  auto transport = std::make_shared<Recorder>();
  center.setTransport(transport);
  EXPECT_TRUE(center.hasTransport());
  std::vector<std::int32_t> senders;
  center.addObserver(
      "", std::nullopt,
      [&](const DistributedNotification& n) { senders.push_back(n.senderProcessIdentifier); },
      Behavior::Hold);
  center.post("Ping", "x", Value(), true);
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].first.name, "Ping");
  EXPECT_EQ(transport->sent[0].first.senderProcessIdentifier, ::getpid());
  EXPECT_TRUE(transport->sent[0].second);

  center.setSuspended(true);
  // The local delivery of "Ping" is still queued here and comes out in the next drain. "Pong"
  // arrives during suspension without the immediate flag, so the Hold observer gets it after the
  // resume, with sender 4242 intact.
  center.receive({"Pong", "y", Value(), 4242}, false);
  testing::drainMainQueue();
  EXPECT_EQ(senders, std::vector<std::int32_t>{::getpid()});
  center.setSuspended(false);
  testing::drainMainQueue();
  EXPECT_EQ(senders, (std::vector<std::int32_t>{::getpid(), 4242}));
  EXPECT_EQ(transport->sent.size(), 1u);  // what came in is not sent again
  center.setTransport(nullptr);
  EXPECT_FALSE(center.hasTransport());
}

TEST(DistributedNotificationCenterThreadTest, ABackgroundObserverHearsOnItsOwnThread) {
  auto& center = NotificationCenter::distributedCenter();
  std::atomic<bool> registered{false}, heard{false}, onOwnThread{false};
  DistributedNotificationCenter::ObserverToken token = 0;
  std::thread worker([&] {
    const auto self = std::this_thread::get_id();
    token = center.addObserver("Ping", std::nullopt, [&, self](const DistributedNotification&) {
      onOwnThread = std::this_thread::get_id() == self;
      heard = true;
    });
    registered = true;
    auto& loop = RunLoop::current();
    const auto deadline = platform::testing::outcomeWaitDeadline();
    while (!heard && std::chrono::steady_clock::now() < deadline) {
      // Nobody else pumps this thread's loop, so it has to serve itself. The 50 ms limit on the
      // wait lets the loop condition look at the deadline again if nothing arrives.
      if (!loop.runPendingWork(kRunLoopDefaultMode))
        loop.waitForWork(kRunLoopDefaultMode, std::chrono::milliseconds(50));
    }
  });
  while (!registered) std::this_thread::yield();
  center.post("Ping");
  worker.join();
  // The center is shared by the process and the callback refers to locals of this test, so the
  // observer must be gone before they are. The join above makes reading token here free of a race.
  center.removeObserver(token);
  EXPECT_TRUE(heard);
  EXPECT_TRUE(onOwnThread);
}

}  // namespace
}  // namespace platform
