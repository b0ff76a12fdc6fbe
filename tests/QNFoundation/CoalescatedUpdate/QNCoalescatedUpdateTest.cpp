/*
 * Checks an object that folds update requests into one callback run on a dispatch queue and hands
 * that run the objects asked for. A test makes requests, confirms that nothing has run yet, lets
 * the queue run by draining it or moving time on, and then reads the recorded calls. Others use
 * updateNowIfScheduledForObject, which serves pending requests before it returns and has to agree
 * with the run already queued. The rest cover a minimum interval, a callback that is missing or
 * cleared, and requests from several threads.
 */
#include "QNFoundation/CoalescatedUpdate/QNCoalescatedUpdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::testing::drainMainQueue;
using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;
using ObjectList = QNCoalescatedUpdate::ObjectList;

// Adds nothing to its base; the tests tell instances apart by address.
class Tag : public platform::Object {};

// Records every run of the update callback.
class CoalescatedUpdateTest : public ::testing::Test {
 protected:
  struct Call {
    // Empty optional when the update was requested without an object, which is different from an
    // empty list.
    std::optional<ObjectList> objects;
    // Null when the owner was gone by the time the callback ran.
    std::shared_ptr<platform::Object> owner;
    platform::AbsoluteTime time;
  };

  std::shared_ptr<QNCoalescatedUpdate> makeUpdate() {
    auto update = std::make_shared<QNCoalescatedUpdate>(recorder(), owner_);
    return update;
  }

  QNCoalescatedUpdate::UpdateBlock recorder() {
    // Captures the fixture by raw pointer, so an update using this callback must not run after the
    // test has ended.
    return [this](QNCoalescatedUpdate& update, const std::shared_ptr<platform::Object>& owner,
                  const std::optional<ObjectList>& objects) {
      std::lock_guard lock(mutex_);
      calls_.push_back({objects, owner, platform::Clock::now()});
      updates_.push_back(&update);
    };
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the lock is not held while a test compares; an expression such as
    // calls()[0].objects reads from a temporary that lives to the end of its statement.
    return calls_;
  }

  std::shared_ptr<platform::Object> owner_ = std::make_shared<Tag>();
  std::shared_ptr<platform::Object> a_ = std::make_shared<Tag>();
  std::shared_ptr<platform::Object> b_ = std::make_shared<Tag>();
  std::shared_ptr<platform::Object> c_ = std::make_shared<Tag>();
  std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<QNCoalescatedUpdate*> updates_;
};

TEST_F(CoalescatedUpdateTest, FoldsRequestsIntoOneUpdateWithEachObjectOnce) {
  auto update = makeUpdate();
  update->setNeedsUpdateWithObject(a_);
  update->setNeedsUpdateWithObject(b_);
  // The second a_ and the null add no entry, and the list keeps the order of first requests: a_,
  // b_, c_.
  update->setNeedsUpdateWithObject(a_);
  update->setNeedsUpdateWithObject(c_);
  update->setNeedsUpdateWithObject(nullptr);
  EXPECT_TRUE(calls().empty()) << "updates run later on the queue, also from the main thread";

  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].objects, (ObjectList{a_, b_, c_}));
  EXPECT_EQ(calls()[0].owner, owner_);
  EXPECT_EQ(updates_[0], update.get());

  // The next request schedules a fresh update.
  update->setNeedsUpdateWithObject(b_);
  drainMainQueue();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].objects, (ObjectList{b_}));
}

TEST_F(CoalescatedUpdateTest, RequestWithoutObjectHandsOverNoList) {
  auto update = makeUpdate();
  update->setNeedsUpdate();
  update->setNeedsUpdate();
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_FALSE(calls()[0].objects.has_value());
}

TEST_F(CoalescatedUpdateTest, OwnerIsNotRetained) {
  auto update = makeUpdate();
  // The update must not keep its owner alive. The callback still runs, with a null owner, instead
  // of being skipped.
  owner_.reset();
  update->setNeedsUpdate();
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].owner, nullptr);
}

TEST_F(CoalescatedUpdateTest, ScheduledUpdateKeepsTheObjectAliveUntilItRuns) {
  auto update = makeUpdate();
  std::weak_ptr<QNCoalescatedUpdate> weak = update;
  update->setNeedsUpdateWithObject(a_);
  // This was the last reference outside the queue, so the scheduled run itself must own the update
  // and let go of it afterwards.
  update.reset();
  EXPECT_FALSE(weak.expired());
  drainMainQueue();
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(weak.expired());
}

TEST_F(CoalescatedUpdateTest, MinimumIntervalSpacesUpdates) {
  auto update = makeUpdate();
  update->setMinimumUpdateInterval(0.5);

  // Nothing ran before: the first update runs at once.
  platform::AbsoluteTime start = platform::Clock::now();
  update->setNeedsUpdate();
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);

  // 0.2 s later a request waits for the rest of the interval.
  runMainFor(0.2);
  update->setNeedsUpdateWithObject(a_);
  // 0.2 + 0.29 = 0.49 s since the first update, just short of the interval; the next 0.02 s passes
  // the 0.5 mark.
  runMainFor(0.29);
  EXPECT_EQ(calls().size(), 1u);
  runMainFor(0.02);
  ASSERT_EQ(calls().size(), 2u);
  // The interval counts from the previous run and not from the request, so the second run falls at
  // 0.5 s and not at 0.7 s.
  EXPECT_NEAR(calls()[1].time - start, 0.5, 1e-6);
  EXPECT_EQ(calls()[1].objects, (ObjectList{a_}));

  // 2 s after the last spaced update a request runs at once (asynchronously).
  runMainFor(2.0);
  update->setNeedsUpdate();
  EXPECT_EQ(calls().size(), 2u);
  drainMainQueue();
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(CoalescatedUpdateTest, WallClockSetBackWaitsNoLongerThanOneInterval) {
  auto update = makeUpdate();
  update->setMinimumUpdateInterval(0.5);
  update->setNeedsUpdate();
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);

  // With the clock an hour back, the last run lies in the future, and "last run + interval - now"
  // would give a wait of about 3600.5 s. The wait must stay within the 0.5 s interval.
  platform::Clock::setWallTime(platform::Clock::now() - 3600);
  update->setNeedsUpdate();
  runMainFor(0.5);
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(CoalescatedUpdateTest, UpdateNowForOnlyThatObjectLeavesTheRestScheduled) {
  auto update = makeUpdate();
  update->setNeedsUpdateWithObject(a_);
  update->setNeedsUpdateWithObject(b_);

  // With true, only b_ is served and a_ stays pending for the run already queued.
  update->updateNowIfScheduledForObject(b_, true);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].objects, (ObjectList{b_}));

  drainMainQueue();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].objects, (ObjectList{a_}));
}

TEST_F(CoalescatedUpdateTest, UpdateNowServesEverythingAndTheQueuedRunFindsNothing) {
  struct Case {
    const char* name;
    bool withObject;
    bool onlyThatObject;
  };
  for (const Case& c : {Case{"no object", false, false}, Case{"pending object", true, false},
                        Case{"only object pending", true, true}}) {
    SCOPED_TRACE(c.name);
    // The three cases share one fixture, so earlier calls are removed; the update itself is new
    // each time.
    calls_.clear();
    auto update = makeUpdate();
    update->setNeedsUpdateWithObject(a_);
    // A null object asks for whatever is pending. Since a_ is the sole pending object, serving
    // only that one also leaves nothing behind.
    update->updateNowIfScheduledForObject(c.withObject ? a_ : nullptr, c.onlyThatObject);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].objects, (ObjectList{a_}));
    // The run queued by setNeedsUpdateWithObject still takes place, and it must not invoke the
    // callback with nothing to deliver.
    drainMainQueue();
    EXPECT_EQ(calls().size(), 1u);
  }
}

TEST_F(CoalescatedUpdateTest, UpdateNowDoesNothingUnlessScheduledForTheObject) {
  auto update = makeUpdate();
  update->updateNowIfScheduledForObject(nullptr, false);
  update->updateNowIfScheduledForObject(a_, false);
  EXPECT_TRUE(calls().empty());

  update->setNeedsUpdateWithObject(a_);
  // c_ is not pending, so neither form of the call may run the callback or disturb the run
  // scheduled for a_.
  update->updateNowIfScheduledForObject(c_, false);
  update->updateNowIfScheduledForObject(c_, true);
  EXPECT_TRUE(calls().empty());

  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].objects, (ObjectList{a_}));
}

TEST_F(CoalescatedUpdateTest, WithoutCallbackPendingObjectsAreKept) {
  auto update = std::make_shared<QNCoalescatedUpdate>();
  update->setNeedsUpdateWithObject(a_);
  // With no callback to receive a_, both calls must leave it pending, so that the same call
  // delivers it once a callback is set.
  update->updateNowIfScheduledForObject(a_, false);
  update->updateNowIfScheduledForObject(nullptr, false);

  update->setUpdateBlock(recorder());
  update->updateNowIfScheduledForObject(a_, false);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].objects, (ObjectList{a_}));
}

TEST_F(CoalescatedUpdateTest, RequestBeforeCallbackIsSetDoesNotBlockLaterUpdates) {
  auto update = std::make_shared<QNCoalescatedUpdate>();
  update->setNeedsUpdateWithObject(a_);
  drainMainQueue();  // the queued run finds no callback

  update->setUpdateBlock(recorder());
  // This request must be able to schedule a new run although the earlier one delivered nothing. It
  // then carries a_, kept from before, together with b_.
  update->setNeedsUpdateWithObject(b_);
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].objects, (ObjectList{a_, b_}));
}

// A callback that, once armed, clears the update's callback as soon as one of
// its copies goes away: as another thread clearing it right after the update
// took its copy would.
struct CallbackClearedAfterItWasRead {
  struct State {
    QNCoalescatedUpdate* update = nullptr;
    bool armed = false;
    int runs = 0;
  };
  // Shared by all copies, so arming one arms them all and whichever copy is destroyed first
  // triggers the clearing.
  std::shared_ptr<State> state = std::make_shared<State>();

  CallbackClearedAfterItWasRead() = default;
  // Declaring the copy constructor suppresses the implicit move, so moving a callback copies it. A
  // moved-from object would have a null state, which the destructor dereferences.
  CallbackClearedAfterItWasRead(const CallbackClearedAfterItWasRead&) = default;
  ~CallbackClearedAfterItWasRead() {
    if (!state->armed) return;
    // Disarmed before the call below, because clearing the callback can destroy further copies,
    // whose destructors would otherwise do the same again.
    state->armed = false;
    state->update->setUpdateBlock(nullptr);
  }
  void operator()(QNCoalescatedUpdate&, const std::shared_ptr<platform::Object>&,
                  const std::optional<ObjectList>&) const {
    ++state->runs;
  }
};

TEST_F(CoalescatedUpdateTest, CallbackClearedWhileTheRunStartsDoesNotStrandTheSchedule) {
  auto update = std::make_shared<QNCoalescatedUpdate>();
  CallbackClearedAfterItWasRead callback;
  update->setUpdateBlock(callback);
  callback.state->update = update.get();
  update->setNeedsUpdateWithObject(a_);
  // Armed only now, since storing the callback above may itself create and destroy copies.
  callback.state->armed = true;
  drainMainQueue();  // the run reads the callback; it is cleared right after
  EXPECT_FALSE(callback.state->armed);
  EXPECT_EQ(callback.state->runs, 1);  // the callback it read serves the run

  update->setUpdateBlock(recorder());
  update->setNeedsUpdateWithObject(b_);
  drainMainQueue();
  ASSERT_EQ(calls().size(), 1u);
  // a_ is absent because the earlier run already delivered it.
  EXPECT_EQ(calls()[0].objects, (ObjectList{b_}));
}

TEST_F(CoalescatedUpdateTest, RunsOnTheGivenQueue) {
  auto queue = platform::DispatchQueue::createSerial("test.coalesced");
  auto update = makeUpdate();
  update->setDispatchQueue(queue);
  bool onQueue = false;
  // Replaces the recorder set by makeUpdate(), so this test leaves calls_ empty.
  update->setUpdateBlock([&](QNCoalescatedUpdate&, const std::shared_ptr<platform::Object>&,
                             const std::optional<ObjectList>&) { onQueue = queue->isCurrent(); });
  update->setNeedsUpdate();
  runMainUntilIdle();
  EXPECT_TRUE(onQueue);
}

TEST_F(CoalescatedUpdateTest, RequestsFromManyThreadsReachAnUpdateExactlyOnce) {
  auto update = makeUpdate();
  update->setDispatchQueue(platform::DispatchQueue::createSerial("test.coalesced.threads"));
  constexpr int kThreads = 4;
  constexpr int kObjectsPerThread = 200;
  // Created up front and kept to the end, so no address is reused and each pointer identifies one
  // request.
  std::vector<std::vector<std::shared_ptr<platform::Object>>> objects(kThreads);
  for (auto& list : objects) {
    for (int i = 0; i < kObjectsPerThread; ++i) list.push_back(std::make_shared<Tag>());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const auto& object : objects[t]) update->setNeedsUpdateWithObject(object);
    });
  }
  for (auto& thread : threads) thread.join();
  runMainUntilIdle();

  // A multiset keeps duplicates, so an object delivered twice shows up as a count of 2. In total 4
  // * 200 = 800 entries are expected; the number of runs is not checked, as it depends on timing.
  std::multiset<platform::Object*> delivered;
  for (const auto& call : calls()) {
    ASSERT_TRUE(call.objects.has_value());
    for (const auto& object : *call.objects) delivered.insert(object.get());
  }
  EXPECT_EQ(delivered.size(), static_cast<size_t>(kThreads * kObjectsPerThread));
  for (const auto& list : objects) {
    for (const auto& object : list) EXPECT_EQ(delivered.count(object.get()), 1u);
  }
}

}  // namespace
