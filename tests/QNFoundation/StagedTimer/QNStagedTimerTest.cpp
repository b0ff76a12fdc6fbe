/*
 * Drives staged timers along a clock that the tests move forward, and compares the recorded stage
 * changes with an expected time line. Stages built by the fixture write an event each time they
 * are entered or left, and the tests take those events out between clock steps. Starting handles
 * the stage already due on the caller, and later stages follow from a pending timer on the run
 * loop or a dispatch queue. Several tests also follow who keeps the timer alive, since its
 * destruction leaves the running stage.
 */
#include "QNFoundation/StagedTimer/QNStagedTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;

// One stage entered or left: which stage, when (seconds after the test's
// start) and whether it ran on the queue under test.
struct Event {
  int stage;
  bool entered;
  double at;
  // Times are compared exactly, which works for steps such as 0.5 or 1.0 that a double holds
  // without rounding. The test with 0.1, 0.3 and 0.7 uses a tolerance instead.
  bool operator==(const Event& other) const {
    return stage == other.stage && entered == other.entered && at == other.at;
  }
};

// Lets a failed comparison print readable events, such as "enter 1 at 1".
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << (e.entered ? "enter " : "leave ") << e.stage << " at " << e.at;
}

class StagedTimerTest : public ::testing::Test {
 protected:
  // Stages numbered by position in |startTimes|.
  QNStagedTimer::StageList makeStages(const std::vector<double>& startTimes) {
    QNStagedTimer::StageList stages;
    for (size_t i = 0; i < startTimes.size(); ++i) {
      // The action holds a bare pointer to the fixture, so a stage must not fire after the test
      // object is gone.
      stages.push_back(QNStagedTimerStage::stageStartsAt(
          startTimes[i], [this, i](QNStagedTimer& timer, bool entered) {
            // Actions may run on a dispatch queue while the test thread reads the events, so both
            // sides take the lock.
            std::lock_guard lock(mutex_);
            events_.push_back({static_cast<int>(i), entered, platform::Clock::now() - start_});
            timers_.push_back(&timer);
            // The queue is looked up when the action runs, not when the stage is made, so a test
            // must set queue_ before it starts the timer.
            if (queue_) onQueue_.push_back(queue_->isCurrent());
          }));
    }
    return stages;
  }

  std::vector<Event> takeEvents() {
    std::lock_guard lock(mutex_);
    // Empties the list while returning it, so each check sees only what happened since the
    // previous one.
    return std::exchange(events_, {});
  }

  // Taken when the fixture is built, so event times count from the start of the test and not from
  // the start of a timer; a restarted timer shows later times.
  const platform::AbsoluteTime start_ = platform::Clock::now();
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<QNStagedTimer*> timers_;
  std::vector<bool> onQueue_;
};

TEST_F(StagedTimerTest, RunLoopTimerEntersAndLeavesStagesOnTime) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0, 2.0}));
  std::weak_ptr<QNStagedTimer> weak = timer;
  timer->startInCurrentRunLoop();
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}}));

  runMainFor(0.5);
  EXPECT_TRUE(takeEvents().empty());
  // A stage is entered when its timer fires exactly at its start.
  runMainFor(0.5);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, false, 1.0}, {1, true, 1.0}}));
  runMainFor(1.0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{1, false, 2.0}, {2, true, 2.0}}));
  // The last stage has no end of its own, so it stays entered until stop, here at 0.5 + 0.5 + 1 +
  // 10 = 12 s.
  runMainFor(10.0);
  EXPECT_TRUE(takeEvents().empty());

  timer->stop();
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, false, 12.0}}));
  for (QNStagedTimer* seen : timers_) EXPECT_EQ(seen, timer.get());

  // With no pending timer nothing else holds the staged timer.
  timer.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(StagedTimerTest, PendingTimerHoldsTheStagedTimerAndItsEndLeavesTheRunningStage) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0}));
  std::weak_ptr<QNStagedTimer> weak = timer;
  timer->startInCurrentRunLoop();
  // From here on only the pending timer for the stage at 1.0 keeps the object alive.
  timer.reset();
  EXPECT_FALSE(weak.expired());

  runMainFor(1.0);
  // The last step released the timer: the staged timer went away and left its stage.
  EXPECT_TRUE(weak.expired());
  // The final leave comes from the destruction of the staged timer, which is why stage 1 is
  // entered and left at the same moment.
  EXPECT_EQ(takeEvents(),
            (std::vector<Event>{{0, true, 0.0}, {0, false, 1.0}, {1, true, 1.0}, {1, false, 1.0}}));
}

TEST_F(StagedTimerTest, DispatchTimerRunsLaterStagesOnTheQueue) {
  queue_ = platform::DispatchQueue::createSerial("test.staged");
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0, 2.0}));
  timer->startInDispatchQueue(queue_);
  // The first step runs on the caller.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}}));

  runMainFor(1.0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, false, 1.0}, {1, true, 1.0}}));
  runMainFor(1.0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{1, false, 2.0}, {2, true, 2.0}}));
  runMainFor(5.0);
  EXPECT_TRUE(takeEvents().empty());
  {
    std::lock_guard lock(mutex_);
    // The five calls are enter 0, leave 0, enter 1, leave 1 and enter 2. Only the first one is
    // made by the start call itself, off the queue.
    ASSERT_EQ(onQueue_.size(), 5u);
    EXPECT_FALSE(onQueue_[0]);
    for (size_t i = 1; i < onQueue_.size(); ++i) EXPECT_TRUE(onQueue_[i]) << i;
  }

  // Stop is run on the timer's own queue, so it cannot overlap a step there. The time is 1 + 1 + 5
  // = 7 s.
  queue_->sync([&] { timer->stop(); });
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, false, 7.0}}));
}

TEST_F(StagedTimerTest, StagesAtFractionalTimesAreEachEnteredOnce) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.1, 0.3, 0.7}));
  timer->startInCurrentRunLoop();
  runMainFor(1.0);
  timer->stop();
  auto events = takeEvents();
  // Three enters and three leaves alternate, so the enters sit at indexes 0, 2 and 4. A stage
  // entered twice because of rounding would raise the count.
  ASSERT_EQ(events.size(), 6u);
  const double expected[] = {0.1, 0.3, 0.7};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[2 * i].stage, i);
    EXPECT_TRUE(events[2 * i].entered);
    EXPECT_NEAR(events[2 * i].at, expected[i], 1e-6);
  }
}

TEST_F(StagedTimerTest, StagesAllInThePastEnterTheLastAtOnceAndArmNothing) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({-3.0, -1.0, -2.0}));
  std::weak_ptr<QNStagedTimer> weak = timer;
  timer->startInCurrentRunLoop();
  // Sorted, the starts are -3, -2 and -1, so the latest stage due is the one at index 1. The two
  // before it are passed over without being entered or left.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{1, true, 0.0}}));
  timer.reset();
  EXPECT_TRUE(weak.expired()) << "no pending timer holds it";
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{1, false, 0.0}}));
}

TEST_F(StagedTimerTest, StagesAreSortedByStartTime) {
  auto timer = std::make_shared<QNStagedTimer>();
  timer->addStages(makeStages({2.0, 0.5, 1.0}));
  // A null stage is ignored.
  timer->addStage(nullptr);
  timer->startInCurrentRunLoop();
  runMainFor(3.0);
  // The starts 2.0, 0.5 and 1.0 sort to the stage numbers 1, 2, 0, and the numbers keep the
  // position in the original list. Stage 0 has no leave here because the events are taken before
  // stop.
  EXPECT_EQ(takeEvents(),
            (std::vector<Event>{
                {1, true, 0.5}, {1, false, 1.0}, {2, true, 1.0}, {2, false, 2.0}, {0, true, 2.0}}));
  timer->stop();
}

TEST_F(StagedTimerTest, SecondStartDoesNothing) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0}));
  timer->startInCurrentRunLoop();
  runMainFor(0.5);
  // Both further starts come at 0.5. Had either one reset the time line, stage 1 would be entered
  // at 1.5 instead of 1.0.
  timer->startInCurrentRunLoop();
  timer->startInDispatchQueue(platform::DispatchQueue::main());
  runMainFor(0.5);
  // The time line still counts from the first start.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}, {0, false, 1.0}, {1, true, 1.0}}));
  timer->stop();
}

TEST_F(StagedTimerTest, StopOnATimerNeverStartedDoesNothing) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0}));
  timer->stop();
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(StagedTimerTest, StopLeavesTheStageAndCancelsThePendingTimerAndAllowsARestart) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0}));
  timer->startInCurrentRunLoop();
  runMainFor(0.5);
  timer->stop();
  runMainFor(2.0);
  // Nothing is recorded at 1.0, so the pending timer was cancelled along with the stage.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}, {0, false, 0.5}}));

  timer->startInCurrentRunLoop();
  runMainFor(1.0);
  // The clock stands at 2.5 on the restart (0.5 + 2.0), and the time line begins anew: stage 0 at
  // once and stage 1 one second later, at 3.5.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 2.5}, {0, false, 3.5}, {1, true, 3.5}}));
  timer->stop();
}

TEST_F(StagedTimerTest, StopWithNoStageRunningEntersAndLeavesTheDueStage) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.5, 1.0}));
  timer->startInCurrentRunLoop();
  EXPECT_TRUE(takeEvents().empty());
  timer->stop();
  EXPECT_TRUE(takeEvents().empty()) << "no stage is due yet";

  timer->startInCurrentRunLoop();
  runMainFor(0.5);
  // Invalidating ends the stage without ending the time line, which sets up a stop that has a due
  // stage but no running one.
  timer->invalidate();  // leaves the stage; stop then finds none running
  takeEvents();
  runMainFor(0.25);
  timer->stop();
  // At 0.75 stage 0 is the one due, so stop enters it and leaves it again straight away.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.75}, {0, false, 0.75}}));
}

TEST_F(StagedTimerTest, InvalidateLeavesTheStageForGood) {
  auto timer = QNStagedTimer::timerWithStages(makeStages({0.0, 1.0}));
  timer->startInCurrentRunLoop();
  timer->invalidate();
  runMainFor(2.0);
  // Unlike after stop, a new start after invalidate has no effect, so no stage is entered in the
  // following 2 s.
  timer->startInCurrentRunLoop();
  runMainFor(2.0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}, {0, false, 0.0}}));
}

TEST_F(StagedTimerTest, StageAddedAfterTheStartCountsFromTheNextFiring) {
  auto stages = makeStages({0.0, 2.0, 3.0});
  auto timer = QNStagedTimer::timerWithStages({stages[0], stages[1]});
  timer->startInCurrentRunLoop();
  runMainFor(0.5);
  // Added at 0.5 while the timer is armed for 2.0. The new stage is picked up when that timer
  // fires, and its start still counts from the beginning, so it is entered at 3.0 and not at 3.5.
  timer->addStage(stages[2]);
  runMainFor(3.0);
  EXPECT_EQ(takeEvents(),
            (std::vector<Event>{
                {0, true, 0.0}, {0, false, 2.0}, {1, true, 2.0}, {1, false, 3.0}, {2, true, 3.0}}));
  timer->stop();
}

TEST_F(StagedTimerTest, ActionThatStopsTheTimerEndsTheTimeLine) {
  auto stages = makeStages({0.0, 1.0, 2.0});
  auto record = stages[1]->action();
  stages[1]->setAction([record](QNStagedTimer& timer, bool entered) {
    // Recording releases the fixture's lock before stop is called. Stop runs this same action
    // again for the leave, and holding the lock across it would lock the mutex twice on one
    // thread.
    record(timer, entered);
    // Stopping only on entry keeps the leave call, which stop itself causes, from calling stop
    // again.
    if (entered) timer.stop();
  });
  auto timer = QNStagedTimer::timerWithStages(stages);
  std::weak_ptr<QNStagedTimer> weak = timer;
  timer->startInCurrentRunLoop();
  timer.reset();
  runMainFor(5.0);
  EXPECT_EQ(takeEvents(),
            (std::vector<Event>{{0, true, 0.0}, {0, false, 1.0}, {1, true, 1.0}, {1, false, 1.0}}));
  EXPECT_TRUE(weak.expired());
}

TEST_F(StagedTimerTest, StageWithoutActionIsStillEnteredAndLeft) {
  auto stages = makeStages({0.0, 1.0, 2.0});
  stages[1]->setAction(nullptr);
  auto timer = QNStagedTimer::timerWithStages(stages);
  timer->startInCurrentRunLoop();
  runMainFor(2.0);
  // Stage 1 records nothing, but its start still ends stage 0 at 1.0, and stage 2 is entered as
  // usual at 2.0.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{0, true, 0.0}, {0, false, 1.0}, {2, true, 2.0}}));
  timer->stop();
}

}  // namespace
