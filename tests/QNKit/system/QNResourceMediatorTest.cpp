#include "QNKit/system/QNResourceMediator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/host/ProcessWorld.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/system/ResourceUserRecorder.h"

// Named: the tests are compiled in batches with other files.
namespace qn_resource_mediator_test {

using Kind = QNResourceMediationMessageKind;
using Operation = QNResourceMediatorDelegateOperation;
using P = QNResourceMediationProtocol;
using platform::Value;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

constexpr const char* kResource = "test.device";
// Two participants in one process speak under pids of their own.
constexpr std::int32_t kA = 90001;
constexpr std::int32_t kB = 90002;
constexpr std::uint64_t N = QNResourceAccessNone, S = QNResourceAccessShared,
                        X = QNResourceAccessExclusive;

// Performs access changes at once with `result`, or keeps the completions
// when `hold` is set; records what it hears.
class Listener
    : public qn_resource_mediator_testing::ResourceUserRecorder<QNResourceMediatorDelegate> {
 public:
  struct Change {
    std::uint64_t access;
    std::int32_t requestedBy;  // 0: the owner's own wish
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  std::vector<AccessCompletion> held;
  bool hold = false;
  std::uint64_t result = 0;
  std::set<Operation> unanswered;

  bool respondsToResourceMediatorOperation(Operation operation) const override {
    return !unanswered.contains(operation);
  }
  void resourceMediatorUserUpdatedBroadcastInfo(QNResourceMediator&,
                                                const std::shared_ptr<QNResourceUser>& user,
                                                const Value&) override {
    record("info", *user);
  }
  void resourceMediatorUserRespondedToAccessRequest(QNResourceMediator&,
                                                    const std::shared_ptr<QNResourceUser>& user,
                                                    std::uint64_t r) override {
    events.push_back("responded " + std::to_string(user->pid()) + " " + std::to_string(r));
  }
  void resourceMediatorActualAccessChanged(QNResourceMediator&, std::uint64_t access) override {
    events.push_back("actual " + std::to_string(access));
  }
  void resourceMediatorSetApplicationAccessForResource(QNResourceMediator&, std::uint64_t access,
                                                       const std::shared_ptr<QNResourceUser>& by,
                                                       AccessCompletion completion) override {
    changes.push_back({access, by ? by->pid() : 0});
    if (hold)
      held.push_back(std::move(completion));
    else
      completion(result);
  }
  bool heard(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

struct Message {
  Kind kind;
  Value fields;
  std::int32_t from() const { return *P::integerField(fields, "pid"); }
  std::optional<std::int32_t> to() const { return P::integerField(fields, "targetPID"); }
};

class QNResourceMediatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DistributedNotificationCenter::defaultCenter().addObserver(
        "", std::nullopt,
        [this](const platform::DistributedNotification& n) {
          auto kind = P::kindOfNotificationName(kResource, n.name);
          if (!kind) return;
          // Every message, whoever it is for.
          const std::string& text = n.object.value();
          auto fields = platform::PropertyList::read(
              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), nullptr);
          ASSERT_TRUE(fields && fields->isDictionary());
          sent.push_back({*kind, *fields});
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
  }
  void TearDown() override {
    platform::DistributedNotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  }

  static std::shared_ptr<QNResourceMediator> make(std::int32_t pid,
                                                  const std::shared_ptr<Listener>& listener) {
    auto m = QNResourceMediator::initMediatorForResourceWithIdentifier(kResource, listener);
    m->setPid(pid);
    return m;
  }

  // A holds the device exclusively.
  void startHolder(QNResourceMediator& m) {
    m.setPreferredAccess(X);
    m.setActive(true);
    runMainFor(0.2);
    ASSERT_EQ(m.actualAccess(), X);
  }

  int count(Kind kind, std::optional<std::int32_t> from = std::nullopt) const {
    int n = 0;
    for (const Message& m : sent) n += m.kind == kind && (!from || m.from() == *from);
    return n;
  }

  // A status as another participant sends it.
  static Value status(std::int32_t pid, std::uint64_t preferred, std::uint64_t actual,
                      std::uint64_t pressure, Value info = Value()) {
    return P::broadcastStatus(pid, kResource, preferred, actual, pressure, info);
  }

  std::vector<Message> sent;
  std::shared_ptr<Listener> la = std::make_shared<Listener>();
  std::shared_ptr<Listener> lb = std::make_shared<Listener>();
};

TEST_F(QNResourceMediatorTest, ActivationScansOnceAndReevaluatesAFifthOfASecondLater) {
  auto a = make(kA, la);
  a->setPreferredAccess(X);
  drainMainQueue();
  EXPECT_TRUE(sent.empty());  // inactive: nothing goes out
  EXPECT_TRUE(la->changes.empty());
  // The first attempt fails; only the delayed re-evaluation tries again.
  la->result = 7;
  a->setActive(true);
  drainMainQueue();
  EXPECT_EQ(count(Kind::Scan), 1);
  EXPECT_EQ(count(Kind::Status, kA), 1);  // its answer to its own scan
  ASSERT_EQ(la->changes.size(), 1u);      // the re-evaluation on that status
  EXPECT_EQ(a->actualAccess(), N);
  la->result = 0;
  runMainFor(0.19);
  EXPECT_EQ(la->changes.size(), 1u);
  runMainFor(0.01);
  ASSERT_EQ(la->changes.size(), 2u);
  EXPECT_EQ(la->changes[1], (Listener::Change{X, 0}));
  EXPECT_EQ(a->actualAccess(), X);
  EXPECT_EQ(count(Kind::Scan), 1);
}

// A holds the device; B wants it exclusively. Pressure decides, then the
// later wish; a full tie keeps it with the holder.
TEST_F(QNResourceMediatorTest, ArbitrationByPressureThenStartTime) {
  struct Case {
    std::uint64_t pressureA;
    double wishA;  // seconds after the start of the test
    std::uint64_t pressureB;
    double wishB;
    bool bWins;
  };
  const std::vector<Case> cases = {
      {25, 0, 50, 0, true},  {50, 5, 25, 0, false}, {25, 0, 25, 1, true},  {25, 1, 25, 0, false},
      {25, 0, 25, 0, false}, {0, 0, 0, 0, false},   {26, 0, 25, 9, false},
  };
  const platform::AbsoluteTime start = platform::Clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "A " << c.pressureA << "@" << c.wishA << ", B "
                                      << c.pressureB << "@" << c.wishB);
    auto la = std::make_shared<Listener>(), lb = std::make_shared<Listener>();
    auto a = make(kA, la), b = make(kB, lb);
    platform::Clock::setWallTime(start + 100 * (&c - cases.data()));
    const platform::AbsoluteTime base = platform::Clock::now();
    auto wish = [&](QNResourceMediator& m, std::uint64_t pressure, double at) {
      platform::Clock::setWallTime(base + at);
      m.setAccessPressure(pressure);
      m.setPreferredAccess(X);
    };
    if (c.wishA <= c.wishB) {
      wish(*a, c.pressureA, c.wishA);
      wish(*b, c.pressureB, c.wishB);
    } else {
      wish(*b, c.pressureB, c.wishB);
      wish(*a, c.pressureA, c.wishA);
    }
    a->setActive(true);
    runMainFor(0.2);
    ASSERT_EQ(a->actualAccess(), X);
    b->setActive(true);
    runMainFor(0.2);
    EXPECT_EQ(a->actualAccess(), c.bWins ? N : X);
    EXPECT_EQ(b->actualAccess(), c.bWins ? X : N);
    if (c.bWins) {
      EXPECT_EQ(la->changes.back(), (Listener::Change{N, kB}));
      EXPECT_EQ(lb->changes.back(), (Listener::Change{X, kA}));
    } else {
      EXPECT_TRUE(lb->heard("responded " + std::to_string(kA) + " 2"));
      EXPECT_TRUE(lb->changes.empty());
    }
    a->setActive(false);
    b->setActive(false);
    drainMainQueue();
  }
}

// Wishing again for what it already wishes is nothing: no status goes out
// and the wish keeps its start time, so a participant that wished later
// still wins the tie it won before.
TEST_F(QNResourceMediatorTest, RepeatingTheWishNeitherBroadcastsNorRestartsIt) {
  auto a = make(kA, la), b = make(kB, lb);
  const platform::AbsoluteTime base = platform::Clock::now();
  a->setAccessPressure(25);
  startHolder(*a);
  platform::Clock::setWallTime(base + 1);
  b->setAccessPressure(25);
  b->setPreferredAccess(X);
  platform::Clock::setWallTime(base + 2);
  const int statuses = count(Kind::Status, kA);
  a->setPreferredAccess(X);
  a->setAccessPressure(25);  // its pressure, unchanged, neither
  drainMainQueue();
  EXPECT_EQ(count(Kind::Status, kA), statuses);
  b->setActive(true);
  runMainFor(0.2);
  EXPECT_EQ(b->actualAccess(), X) << "A's wish counted as newer than B's";
  EXPECT_EQ(a->actualAccess(), N);
  a->setActive(false);
  b->setActive(false);
  drainMainQueue();
}

// The exchange of a lending: B borrows from A, keeps it while its terms
// stay, and gives it back when it drops its wish.
TEST_F(QNResourceMediatorTest, LendingAndBorrowing) {
  auto a = make(kA, la), b = make(kB, lb);
  startHolder(*a);
  b->setAccessPressure(50);
  b->setPreferredAccess(X);
  b->setActive(true);
  runMainFor(0.2);
  ASSERT_EQ(b->actualAccess(), X);
  ASSERT_EQ(a->actualAccess(), N);
  EXPECT_EQ(count(Kind::AccessRequest, kB), 1);
  EXPECT_EQ(count(Kind::AccessResponse, kA), 1);
  // B's targeted scan made A tell its new state.
  ASSERT_EQ(count(Kind::Scan, kB), 2);
  EXPECT_EQ(sent.back().kind, Kind::Status);
  EXPECT_EQ(sent.back().from(), kA);
  EXPECT_EQ(b->users()[0]->actualAccess(), N);

  // Statuses make A re-evaluate, but it does not ask the borrower back.
  b->setBroadcastInfo(Value::dictionary({{"mode", 1}}));
  a->setBroadcastInfo(Value::dictionary({{"mode", 2}}));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 0);
  // Other terms: A asks again (and is refused, 25 < 60).
  b->setAccessPressure(60);
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 1);
  EXPECT_EQ(b->actualAccess(), X);

  // B gives the device back: a status to the lender alone, then A takes it.
  const std::size_t before = sent.size();
  b->setPreferredAccess(N);
  drainMainQueue();
  EXPECT_EQ(b->actualAccess(), N);
  EXPECT_EQ(a->actualAccess(), X);
  EXPECT_EQ(la->changes.back(), (Listener::Change{X, 0}));
  int giveBacks = 0;
  for (std::size_t i = before; i < sent.size(); ++i)
    if (sent[i].kind == Kind::Status && sent[i].to() == kA) {
      ++giveBacks;
      EXPECT_FALSE(sent[i].fields["accessPressure"]);
      EXPECT_EQ(P::unsignedField(sent[i].fields, "actualAccess"), N);
    }
  EXPECT_EQ(giveBacks, 1);
  // The borrowing ended with it: a later drop sends no second give-back.
  b->setActualAccess(X);
  b->setActualAccess(N);
  drainMainQueue();
  int targeted = 0;
  for (const Message& m : sent) targeted += m.kind == Kind::Status && m.to().has_value();
  EXPECT_EQ(targeted, 1);
}

// While a grant is carried out the granter tells nothing of its state; the
// answer carries the owner's result, and the silence ends either way.
TEST_F(QNResourceMediatorTest, StatusIsSuspendedWhileAGrantIsCarriedOut) {
  for (std::uint64_t ownersResult : {0u, 5u}) {
    SCOPED_TRACE(ownersResult);
    sent.clear();
    auto la = std::make_shared<Listener>();
    auto a = make(kA, la);
    startHolder(*a);
    la->hold = true;
    a->_handleMediatorNotificationWithName(Kind::AccessRequest,
                                           P::fullAccessRequest(kB, kA, 50, 0, kResource));
    ASSERT_EQ(la->held.size(), 1u);
    EXPECT_EQ(la->changes.back(), (Listener::Change{N, kB}));
    sent.clear();
    a->setBroadcastInfo(Value::dictionary({{"k", 1}}));
    a->_handleMediatorNotificationWithName(Kind::Scan, P::broadcastScan(kB, kResource));
    drainMainQueue();
    EXPECT_EQ(count(Kind::Status), 0);
    la->held[0](ownersResult);
    drainMainQueue();
    ASSERT_EQ(count(Kind::AccessResponse, kA), 1);
    EXPECT_EQ(P::unsignedField(sent[0].fields, "result"), ownersResult);
    EXPECT_EQ(sent[0].to(), kB);
    EXPECT_EQ(a->actualAccess(), ownersResult == 0 ? N : X);
    a->setBroadcastInfo(Value::dictionary({{"k", 2}}));
    drainMainQueue();
    EXPECT_EQ(count(Kind::Status, kA), 1);
    a->setActive(false);
  }
}

TEST_F(QNResourceMediatorTest, AccessChangesRunOneAfterAnother) {
  auto a = make(kA, la);
  la->hold = true;
  std::vector<std::string> order;
  a->setApplicationAccessForResource(
      X, nullptr, [&](std::uint64_t r) { order.push_back("first " + std::to_string(r)); });
  a->setApplicationAccessForResource(
      N, nullptr, [&](std::uint64_t r) { order.push_back("second " + std::to_string(r)); });
  ASSERT_EQ(la->changes.size(), 1u);
  la->held[0](0);
  EXPECT_EQ(order, std::vector<std::string>{"first 0"});
  ASSERT_EQ(la->changes.size(), 2u);
  EXPECT_EQ(la->changes[1], (Listener::Change{N, 0}));
  la->held[1](3);
  EXPECT_EQ(order, (std::vector<std::string>{"first 0", "second 3"}));
  // A listener that completes at once lets the queue run on by itself.
  la->hold = false;
  a->setApplicationAccessForResource(S, nullptr, nullptr);
  a->setApplicationAccessForResource(X, nullptr, nullptr);
  EXPECT_EQ(la->changes.size(), 4u);
}

// Without a listener that performs changes, releasing counts as done and
// opening as failed: a granted asker is answered 0, and the mediator never
// claims a device it did not open.
TEST_F(QNResourceMediatorTest, WithoutAListenerOnlyReleasingSucceeds) {
  for (bool withListener : {false, true}) {
    SCOPED_TRACE(withListener);
    sent.clear();
    auto listener = std::make_shared<Listener>();
    listener->unanswered.insert(Operation::SetApplicationAccessForResource);
    auto a = make(kA, withListener ? listener : nullptr);
    a->setPreferredAccess(X);
    a->setActive(true);
    runMainFor(0.2);
    EXPECT_EQ(a->actualAccess(), N);
    a->_handleMediatorNotificationWithName(Kind::AccessRequest,
                                           P::fullAccessRequest(kB, kA, 50, 0, kResource));
    drainMainQueue();
    ASSERT_EQ(count(Kind::AccessResponse, kA), 1);
    EXPECT_EQ(P::unsignedField(sent.back().fields, "result"), 0u);
    EXPECT_TRUE(listener->changes.empty());
    a->setActive(false);
  }
}

TEST_F(QNResourceMediatorTest, StatusesKeepTheUserRecords) {
  auto a = make(kA, la);
  a->setActive(true);
  runMainFor(0.2);
  // A sender first seen without actual access reports 0.
  a->_handleMediatorNotificationWithName(
      Kind::Status, Value::dictionary({{"pid", kB},
                                       {"preferredAccess", X},
                                       {"accessPressure", 30},
                                       {"broadcastInfo", Value::dictionary({{"m", 1}})}}));
  ASSERT_EQ(a->users().size(), 1u);
  auto user = a->users()[0];
  EXPECT_TRUE(user->isUsingResourceMediator());
  EXPECT_EQ(user->actualAccess(), 0u);
  EXPECT_EQ(user->preferredAccess(), X);
  EXPECT_TRUE(user->broadcastInfo().isDictionary());
  EXPECT_EQ(la->events, std::vector<std::string>{"appeared 90002"});
  // A known sender: info first, then the update; what is missing is kept.
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, X, S, 30));
  EXPECT_EQ(user->actualAccess(), S);
  EXPECT_FALSE(user->broadcastInfo());  // an empty string clears it
  a->_handleMediatorNotificationWithName(Kind::Status,
                                         Value::dictionary({{"pid", kB}, {"preferredAccess", S}}));
  EXPECT_EQ(user->actualAccess(), S);
  EXPECT_EQ(user->preferredAccess(), S);
  EXPECT_EQ(la->events, (std::vector<std::string>{"appeared 90002", "info 90002", "updated 90002",
                                                  "updated 90002"}));
  // Its own status makes no record.
  a->_handleMediatorNotificationWithName(Kind::Status, status(kA, N, N, 25));
  EXPECT_EQ(a->users().size(), 1u);

  // The list handed out is a copy.
  auto snapshot = a->users();
  snapshot.clear();
  EXPECT_EQ(a->users().size(), 1u);
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB + 1, N, N, 25));
  EXPECT_EQ(snapshot.size(), 0u);
  EXPECT_EQ(a->users().size(), 2u);
}

// The re-evaluation runs on every status, also one of the own pid.
TEST_F(QNResourceMediatorTest, EveryStatusReevaluates) {
  auto a = make(kA, la);
  la->result = 9;
  a->setPreferredAccess(S);
  a->setActive(true);
  runMainFor(0.2);
  const std::size_t tries = la->changes.size();
  a->_handleMediatorNotificationWithName(Kind::Status, status(kA, S, N, 25));
  EXPECT_EQ(la->changes.size(), tries + 1);
  a->_handleMediatorNotificationWithName(Kind::Status, Value::dictionary({}));
  EXPECT_EQ(la->changes.size(), tries + 2);
  EXPECT_TRUE(a->users().empty());
}

// Who stands in the way: only users that speak the protocol, by the rules
// of the wish.
TEST_F(QNResourceMediatorTest, BlockersAreAskedOnceWhilePending) {
  auto a = make(kA, la);
  a->setActive(true);
  runMainFor(0.2);
  // Known only from a request: never a blocker, whatever it is said to hold.
  auto silent = a->resourceUserForPID(kB + 5, true);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(la->heard("appeared " + std::to_string(kB + 5)));
  EXPECT_EQ(silent->actualAccess(), 0u);
  silent->setActualAccess(X);
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, S, S, 25));
  sent.clear();
  a->setPreferredAccess(S);  // a shared user tolerates another
  drainMainQueue();
  EXPECT_EQ(a->actualAccess(), S);
  EXPECT_EQ(count(Kind::AccessRequest), 0);

  a->setPreferredAccess(X);  // now B blocks
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, S, S, 25));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 1);  // pending: asked once
  EXPECT_EQ(sent.back().to(), kB);
  EXPECT_EQ(a->actualAccess(), S);
  // Refused: no longer pending, so the next status from anyone asks again.
  a->_handleMediatorNotificationWithName(Kind::AccessResponse,
                                         P::accessResponse(kB, kA, kResource, 2));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 1);
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB + 1, N, N, 25));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 2);
  EXPECT_TRUE(la->heard("responded 90002 2"));
  // A response from a pid never heard of changes nothing.
  a->_handleMediatorNotificationWithName(Kind::AccessResponse,
                                         P::accessResponse(kB + 9, kA, kResource, 0));
  EXPECT_EQ(a->actualAccess(), S);
  EXPECT_FALSE(a->resourceUserForPID(kB + 9, false));
}

// A request nobody answers ends with the time-out result after the limit,
// once; the blocker is asked again at the next re-evaluation, and an answer
// to the earlier request is not mistaken for the time-out of the later one.
TEST_F(QNResourceMediatorTest, AnUnansweredRequestEndsAfterTheTimeLimit) {
  auto a = make(kA, la);
  a->setPreferredAccess(X);
  a->setActive(true);
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, X, X, 25));
  drainMainQueue();
  ASSERT_EQ(count(Kind::AccessRequest, kA), 1);
  const std::string timedOut =
      "responded " + std::to_string(kB) + " " + std::to_string(kQNResourceAccessResultTimedOut);
  runMainFor(kQNResourceAccessRequestTimeLimit - 0.1);
  EXPECT_FALSE(la->heard(timedOut));
  runMainFor(0.2);
  EXPECT_EQ(std::count(la->events.begin(), la->events.end(), timedOut), 1);
  EXPECT_EQ(a->actualAccess(), N);

  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, X, X, 25));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 2);
  runMainFor(kQNResourceAccessRequestTimeLimit / 2);
  a->_handleMediatorNotificationWithName(Kind::AccessResponse,
                                         P::accessResponse(kB, kA, kResource, 2));
  a->_handleMediatorNotificationWithName(Kind::Status, status(kB, X, X, 25));
  drainMainQueue();
  EXPECT_EQ(count(Kind::AccessRequest, kA), 3);
  // The second request's time has passed; the third's has not.
  runMainFor(kQNResourceAccessRequestTimeLimit * 0.75);
  EXPECT_EQ(std::count(la->events.begin(), la->events.end(), timedOut), 1);
  runMainFor(kQNResourceAccessRequestTimeLimit * 0.5);
  EXPECT_EQ(std::count(la->events.begin(), la->events.end(), timedOut), 2);
}

TEST_F(QNResourceMediatorTest, DeactivationForgetsUsersAndTheScanFindsThemAgain) {
  auto a = make(kA, la), b = make(kB, lb);
  a->setActive(true);
  b->setActive(true);
  runMainFor(0.2);
  ASSERT_EQ(a->users().size(), 1u);
  sent.clear();
  a->setActive(false);
  EXPECT_TRUE(a->users().empty());
  EXPECT_TRUE(la->heard("disappeared 90002"));
  drainMainQueue();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(b->users().size(), 1u);  // B keeps its record of A
  a->setActive(true);
  drainMainQueue();
  ASSERT_EQ(a->users().size(), 1u);
  EXPECT_EQ(a->users()[0]->pid(), kB);
}

// The owner's explicit request: judged with the asker's reported pressure
// at the moment it arrives, so it wins against an equal pressure where the
// asker's older full request lost.
TEST_F(QNResourceMediatorTest, AnOwnersShortRequestCanSucceed) {
  for (std::uint64_t pressureB : {25u, 24u}) {
    SCOPED_TRACE(pressureB);
    auto la = std::make_shared<Listener>(), lb = std::make_shared<Listener>();
    auto a = make(kA, la), b = make(kB, lb);
    b->setAccessPressure(pressureB);
    b->setPreferredAccess(X);  // before A's wish
    platform::testing::advanceClock(1);
    startHolder(*a);
    b->setActive(true);
    runMainFor(0.2);
    ASSERT_EQ(a->actualAccess(), X);
    EXPECT_TRUE(lb->heard("responded 90001 2"));
    auto holder = b->resourceUserForPID(kA, false);
    ASSERT_TRUE(holder);
    b->requestAccessFrom(holder);
    drainMainQueue();
    const bool granted = pressureB == 25;
    EXPECT_EQ(a->actualAccess(), granted ? N : X);
    EXPECT_EQ(b->actualAccess(), granted ? X : N);
    EXPECT_EQ(lb->heard("responded 90001 0"), granted);
    a->setActive(false);
    b->setActive(false);
  }
}

// A user whose application ends leaves the table and the mediator looks
// again at what it may take.
TEST_F(QNResourceMediatorTest, AUserWhoseApplicationEndsDisappears) {
  platform::ApplicationDescription description;
  description.bundleIdentifier = "com.example.holder";
  description.name = "Holder";
  const auto app = platform::ProcessWorld::launchApplication(description, {});
  auto a = make(kA, la);
  a->setPreferredAccess(X);
  a->setActive(true);
  a->_handleMediatorNotificationWithName(Kind::Status, status(app.processIdentifier, X, X, 99));
  runMainFor(0.2);
  ASSERT_EQ(a->users().size(), 1u);
  ASSERT_TRUE(a->users()[0]->runningApplication());
  EXPECT_EQ(a->actualAccess(), N);
  platform::ProcessWorld::terminate(app.processSerialNumber);
  drainMainQueue();
  EXPECT_TRUE(a->users().empty());
  EXPECT_TRUE(la->heard("disappeared " + std::to_string(app.processIdentifier)));
  EXPECT_EQ(a->actualAccess(), X);
}

}  // namespace qn_resource_mediator_test
