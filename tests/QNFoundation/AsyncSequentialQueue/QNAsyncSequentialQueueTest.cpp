/*
 * Exercises a queue that runs one job at a time: a job is handed a completion, and the next job
 * starts only once that completion has been called. The fixture builds jobs that log their name
 * and then either complete inside the call or park the completion in held_, so a test can stop the
 * queue mid-job, add more work and let it go with completeHeld(). The log's order is the run
 * order, which is what most expectations compare. Tests with their own executor receive the queue
 * and a start callback, and choose when the job begins.
 */
#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"
#include "platform/testing/TestTimeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Job = QNAsyncSequentialQueue::Job;
using JobCompletion = QNAsyncSequentialQueue::JobCompletion;
using JobStart = QNAsyncSequentialQueue::JobStart;
using platform::Value;

class QNAsyncSequentialQueueTest : public ::testing::Test {
 protected:
  // A job that records its name and completes before returning.
  Job syncJob(std::string name) {
    // The name is logged before completion() is called, so the entry falls inside the job's own
    // turn, while no other job may run.
    return [this, name](JobCompletion completion) {
      record(name);
      completion();
    };
  }

  // A job that records its name and leaves its completion for the test.
  Job heldJob(std::string name) {
    return [this, name](JobCompletion completion) {
      record(name);
      // held_ is not guarded by mutex_, so a held job must not start while another thread is in
      // completeHeld().
      held_.push_back(std::move(completion));
    };
  }

  // Completes the oldest held job.
  void completeHeld() {
    // A fatal assertion returns only from this helper; the calling test carries on and is marked
    // as failed.
    ASSERT_FALSE(held_.empty());
    // The completion leaves the vector before it is called, because calling it can start another
    // held job that pushes onto held_. Called in place, it could be moved by a reallocation while
    // it is still running.
    JobCompletion completion = std::move(held_.front());
    held_.erase(held_.begin());
    completion();
  }

  void record(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

  std::shared_ptr<QNAsyncSequentialQueue> queue_ = QNAsyncSequentialQueue::init();
  std::vector<JobCompletion> held_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST_F(QNAsyncSequentialQueueTest, DefaultExecutorStartsJobsAtOnceInOrder) {
  queue_->addBlock(syncJob("A"));
  EXPECT_EQ(events(), Events({"A"})) << "started before addBlock returned";
  // A completed inside its own addBlock, so the queue is idle and B starts at once. B keeps its
  // completion, so C and D wait, and completing B runs both before completeHeld() returns.
  queue_->addBlock(heldJob("B"));
  queue_->addBlock(syncJob("C"));
  queue_->addBlock(syncJob("D"));
  EXPECT_EQ(events(), Events({"A", "B"}));
  completeHeld();
  EXPECT_EQ(events(), Events({"A", "B", "C", "D"}));
}

TEST_F(QNAsyncSequentialQueueTest, JobAddedFromInsideRunsAfterItCompletes) {
  queue_->addBlock([this](JobCompletion completion) {
    record("A");
    // The queue is still busy with A here, so this call only queues the job and returns; that is
    // why "A added inner" is logged before "inner". Both have run by the time B is added.
    queue_->addBlock(syncJob("inner"));
    record("A added inner");
    completion();
  });
  queue_->addBlock(syncJob("B"));
  EXPECT_EQ(events(), Events({"A", "A added inner", "inner", "B"}));
}

TEST_F(QNAsyncSequentialQueueTest, PendingJobKeepsFollowingJobsWaiting) {
  queue_->addBlock(heldJob("A"));
  queue_->addBlock(syncJob("B"));
  queue_->addBlock(syncJob("C"));
  EXPECT_EQ(events(), Events({"A"}));
  completeHeld();
  EXPECT_EQ(events(), Events({"A", "B", "C"}));
}

TEST_F(QNAsyncSequentialQueueTest, CompletionFromAnotherThreadStartsNextJobThere) {
  std::thread::id startedOn;
  queue_->addBlock(heldJob("A"));
  queue_->addBlock([&](JobCompletion completion) {
    startedOn = std::this_thread::get_id();
    completion();
  });
  // With the default executor the next job starts inside the completion call, hence on the
  // completing thread. The join makes its write to startedOn visible to this one.
  std::thread completer([this] { completeHeld(); });
  // Read before join(), which resets the thread object's id to the "no thread" value.
  const std::thread::id completerId = completer.get_id();
  completer.join();
  EXPECT_EQ(startedOn, completerId);
}

TEST_F(QNAsyncSequentialQueueTest, LongRunOfSynchronousJobsKeepsTheStackFlat) {
  constexpr int kJobs = 100000;
  // The extremes start reversed, so the first sample sets both.
  std::uintptr_t deepest = UINTPTR_MAX;
  std::uintptr_t shallowest = 0;
  int ran = 0;
  // Holding the first job piles up all 100000 others, so a single completeHeld() drains them in
  // one go.
  queue_->addBlock(heldJob("first"));
  for (int i = 0; i < kJobs; ++i) {
    queue_->addBlock([&](JobCompletion completion) {
      char marker;
      // The address of a local stands for the stack depth. If each completion called the next job
      // from within itself, even 16 bytes per level would spread the addresses by 1.6 MB, far over
      // the 4096 allowed.
      const auto address = reinterpret_cast<std::uintptr_t>(&marker);
      deepest = std::min(deepest, address);
      shallowest = std::max(shallowest, address);
      ++ran;
      completion();
    });
  }
  completeHeld();
  EXPECT_EQ(ran, kJobs);
  EXPECT_LT(shallowest - deepest, 4096u) << "jobs nest on the stack";
}

TEST_F(QNAsyncSequentialQueueTest, NeverRunsTwoJobsAtOnceUnderConcurrentAdds) {
  constexpr int kThreads = 4;
  constexpr int kJobsPerThread = 500;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kJobsPerThread; ++i) {
        queue_->addBlock([&](JobCompletion completion) {
          // fetch_add returns the previous count, so anything but 0 means another job is between
          // its add and its subtract. The yield widens that window.
          if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
          std::this_thread::yield();
          running.fetch_sub(1);
          ran.fetch_add(1);
          completion();
        });
      }
    });
  }
  // Jobs run inside addBlock or a completion on one of these threads, so after the joins no job is
  // outstanding and the count is exactly 4 * 500 = 2000.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(ran.load(), kThreads * kJobsPerThread);
}

TEST_F(QNAsyncSequentialQueueTest, EmptyJobQueuesNothing) {
  queue_->addBlock(heldJob("A"));
  // An empty job has nothing that could call a completion, so a turn given to it would block B
  // forever. The same is checked below on an idle queue.
  queue_->addBlock(Job());
  queue_->addBlock(Job(), Value("id"));
  queue_->addBlock(syncJob("B"));
  completeHeld();
  EXPECT_EQ(events(), Events({"A", "B"}));
  queue_->addBlock(Job());
  queue_->addBlock(syncJob("C"));
  EXPECT_EQ(events(), Events({"A", "B", "C"}));
}

TEST_F(QNAsyncSequentialQueueTest, CoalescedJobsRunOnlyTheNewestOnce) {
  queue_->addBlock(heldJob("X"));
  // All three wait behind X under one identifier, so each add replaces the stored job. C runs at
  // the first of their turns, and the two turns left over must pass without holding up "after".
  queue_->addBlock(syncJob("A"), Value("reload"));
  queue_->addBlock(syncJob("B"), Value("reload"));
  queue_->addBlock(syncJob("C"), Value("reload"));
  queue_->addBlock(syncJob("after"));
  completeHeld();
  EXPECT_EQ(events(), Events({"X", "C", "after"}));
}

TEST_F(QNAsyncSequentialQueueTest, CoalescedJobRunsAtItsFirstTurnAndCompletesWithIt) {
  queue_->addBlock(heldJob("X"));
  queue_->addBlock(syncJob("P"));
  // The turns are X, P, id, Q, id. A2 replaces A while both wait, so it runs at the earlier id
  // turn, ahead of Q, although it was added after Q.
  queue_->addBlock(heldJob("A"), Value("id"));
  queue_->addBlock(syncJob("Q"));
  queue_->addBlock(heldJob("A2"), Value("id"));
  completeHeld();  // X
  EXPECT_EQ(events(), Events({"X", "P", "A2"})) << "newest job at the first turn";
  completeHeld();  // A2 completes its turn; the second turn then completes at once
  EXPECT_EQ(events(), Events({"X", "P", "A2", "Q"}));
  queue_->addBlock(syncJob("R"));
  EXPECT_EQ(events(), Events({"X", "P", "A2", "Q", "R"}));
}

TEST_F(QNAsyncSequentialQueueTest, JobAddedAfterItsTurnTookTheStoredOneRunsAtItsOwnTurn) {
  queue_->addBlock(heldJob("X"));
  queue_->addBlock(heldJob("A"), Value("id"));
  queue_->addBlock(syncJob("P"));
  completeHeld();  // X; A starts and is held
  // A was taken by its turn when it started, so B has nothing waiting to replace. It gets a turn
  // of its own behind P, even though A is still running.
  queue_->addBlock(syncJob("B"), Value("id"));
  EXPECT_EQ(events(), Events({"X", "A"}));
  completeHeld();  // A: its turn completes with it
  EXPECT_EQ(events(), Events({"X", "A", "P", "B"}));
}

TEST_F(QNAsyncSequentialQueueTest, IdentifiersCompareByValue) {
  struct Case {
    Value first;
    Value second;
    bool coalesce;
  };
  // Equality goes by content: text from either string type matches, 1 equals 1.0 and arrays
  // compare by element, but the text "1" differs from the number 1. Two explicit nulls also match,
  // unlike the nil Value() in the next test.
  const Case cases[] = {
      {Value(std::string("left")), Value("left"), true},
      {Value(1), Value(1.0), true},
      {Value::array({Value("a"), Value(2)}), Value::array({Value("a"), Value(2)}), true},
      {Value::null(), Value::null(), true},
      {Value("1"), Value(1), false},
      {Value("left"), Value("right"), false},
  };
  for (const Case& c : cases) {
    auto queue = QNAsyncSequentialQueue::init();
    std::vector<JobCompletion> held;
    int firstRuns = 0;
    int secondRuns = 0;
    queue->addBlock([&](JobCompletion completion) { held.push_back(std::move(completion)); });
    queue->addBlock(
        [&](JobCompletion completion) {
          ++firstRuns;
          completion();
        },
        c.first);
    queue->addBlock(
        [&](JobCompletion completion) {
          ++secondRuns;
          completion();
        },
        c.second);
    // Calling in place is fine here, as the jobs that follow never push onto held.
    held.front()();
    // When the identifiers match, the second job replaces the first, which then never runs.
    EXPECT_EQ(firstRuns, c.coalesce ? 0 : 1) << c.first.description();
    EXPECT_EQ(secondRuns, 1) << c.second.description();
  }
}

TEST_F(QNAsyncSequentialQueueTest, NilIdentifierIsThePlainAdd) {
  queue_->addBlock(heldJob("X"));
  queue_->addBlock(syncJob("A"), Value());
  queue_->addBlock(syncJob("B"), Value());
  completeHeld();
  EXPECT_EQ(events(), Events({"X", "A", "B"}));
}

TEST_F(QNAsyncSequentialQueueTest, CancelQueuedBlocksDropsWaitingJobsOnly) {
  queue_->addBlock(heldJob("A"));
  queue_->addBlock(syncJob("B"));
  queue_->addBlock(syncJob("C"), Value("id"));
  // B and C lose their turns, but A is already running and keeps a working completion, which must
  // bring the queue back to idle.
  queue_->cancelQueuedBlocks();
  completeHeld();
  EXPECT_EQ(events(), Events({"A"}));
  // The queue is idle again: a new job starts at once.
  queue_->addBlock(syncJob("D"));
  EXPECT_EQ(events(), Events({"A", "D"}));
}

TEST_F(QNAsyncSequentialQueueTest, CancelForIdentifierLeavesTurnsThatCompleteAtOnce) {
  queue_->addBlock(heldJob("X"));
  queue_->addBlock(syncJob("A"), Value("id"));
  queue_->addBlock(syncJob("B"), Value("id"));
  queue_->addBlock(syncJob("other"), Value("other id"));
  // Both "id" jobs are dropped, and the queue must still get past their places to reach the jobs
  // behind them.
  queue_->cancelQueuedBlocksForCoalesceIdentifier(Value("id"));
  queue_->addBlock(syncJob("after"));
  completeHeld();
  EXPECT_EQ(events(), Events({"X", "other", "after"}));
}

TEST_F(QNAsyncSequentialQueueTest, JobStoredWhenItsTurnsWereCancelledIsReplacedByLaterAdd) {
  queue_->addBlock(heldJob("X"));
  queue_->addBlock(syncJob("A"), Value("id"));
  queue_->cancelQueuedBlocks();
  completeHeld();
  EXPECT_EQ(events(), Events({"X"})) << "A has no turn left";
  // Whatever is still stored under "id" from the cancelled add must not run in B's place or
  // swallow B's turn.
  queue_->addBlock(syncJob("B"), Value("id"));
  EXPECT_EQ(events(), Events({"X", "B"}));
  queue_->addBlock(syncJob("C"));
  EXPECT_EQ(events(), Events({"X", "B", "C"})) << "B ran once";
}

// An executor that keeps every start for the test to run.
struct ManualExecutor {
  // Shared, so the function returned by executor() and this struct work on the same list. An entry
  // holds a strong reference to its queue, so a start that is never run keeps that queue alive.
  std::shared_ptr<std::vector<std::pair<std::shared_ptr<QNAsyncSequentialQueue>, JobStart>>>
      starts = std::make_shared<
          std::vector<std::pair<std::shared_ptr<QNAsyncSequentialQueue>, JobStart>>>();

  QNAsyncSequentialQueue::JobExecutor executor() const {
    auto kept = starts;
    return [kept](const std::shared_ptr<QNAsyncSequentialQueue>& queue, JobStart start) {
      kept->emplace_back(queue, std::move(start));
    };
  }
  void runNext() {
    // The list must not be empty. The entry is taken out before start(), because a job that
    // completes at once can make the queue append the next start to this same list.
    auto [queue, start] = std::move(starts->front());
    starts->erase(starts->begin());
    start();
  }
};

TEST_F(QNAsyncSequentialQueueTest, EachJobStartsWithTheExecutorReadAtItsStart) {
  ManualExecutor first;
  ManualExecutor second;
  auto queue = QNAsyncSequentialQueue::initWithJobExecutor(first.executor());
  queue->addBlock(syncJob("A"));
  queue->addBlock(syncJob("B"));
  EXPECT_TRUE(events().empty()) << "the executor decides when a job starts";
  // Only A has been handed over. B reaches an executor when A completes, so the one set in between
  // gets it.
  ASSERT_EQ(first.starts->size(), 1u);
  EXPECT_EQ(first.starts->front().first, queue);

  queue->setExecuteJob(second.executor());
  first.runNext();  // A runs and completes; B is started through the new executor
  EXPECT_EQ(events(), Events({"A"}));
  EXPECT_TRUE(first.starts->empty());
  ASSERT_EQ(second.starts->size(), 1u);
  second.runNext();
  EXPECT_EQ(events(), Events({"A", "B"}));
}

TEST_F(QNAsyncSequentialQueueTest, ExecutorAndJobRunWithTheLockReleased) {
  // Another thread can use the queue while the executor and the job run; a
  // held lock would block it until the test's time limit.
  auto addFromOtherThread = [](const std::shared_ptr<QNAsyncSequentialQueue>& queue,
                               std::string name, std::vector<std::string>* log) {
    // Shared with the thread, which may set the value after this function has given up waiting and
    // returned.
    auto added = std::make_shared<std::promise<void>>();
    auto done = added->get_future();
    // Detached, so that a blocked thread fails the test instead of hanging it.
    std::thread([queue, name, log, added] {
      queue->addBlock([name, log](JobCompletion completion) {
        log->push_back(name);
        completion();
      });
      added->set_value();
    }).detach();
    return done.wait_for(platform::testing::outcomeWaitLimit()) == std::future_status::ready;
  };
  std::vector<std::string> log;
  auto queue = QNAsyncSequentialQueue::initWithJobExecutor(
      [&](const std::shared_ptr<QNAsyncSequentialQueue>& q, JobStart start) {
        // The log is empty only at the first start, so the executor adds just one job. The queue
        // is busy at both adds, so the other thread only queues, and the jobs run later in the
        // order they were added.
        if (log.empty()) {
          EXPECT_TRUE(addFromOtherThread(q, "from executor", &log));
        }
        start();
      });
  queue->addBlock([&](JobCompletion completion) {
    log.push_back("job");
    EXPECT_TRUE(addFromOtherThread(queue, "from job", &log));
    completion();
  });
  EXPECT_EQ(log, Events({"job", "from executor", "from job"}));
}

TEST_F(QNAsyncSequentialQueueTest, EmptyExecutorFallsBackToStartingAtOnce) {
  queue_->setExecuteJob(nullptr);
  ASSERT_TRUE(static_cast<bool>(queue_->executeJob()));
  queue_->addBlock(syncJob("A"));
  EXPECT_EQ(events(), Events({"A"}));
  auto queue = QNAsyncSequentialQueue::initWithJobExecutor(nullptr);
  queue->addBlock(syncJob("B"));
  EXPECT_EQ(events(), Events({"A", "B"}));
}

TEST_F(QNAsyncSequentialQueueTest, StartedJobKeepsTheQueueAlive) {
  ManualExecutor manual;
  auto queue = QNAsyncSequentialQueue::initWithJobExecutor(manual.executor());
  std::weak_ptr<QNAsyncSequentialQueue> weak = queue;
  queue->addBlock(heldJob("A"));
  // From here the owners go one by one: first this pointer, then the executor's entry, which
  // leaves the start callback. Running it passes ownership to the completion parked in held_, and
  // the queue dies once that has been called and destroyed.
  queue.reset();
  manual.starts->front().first.reset();  // the executor's own reference
  EXPECT_FALSE(weak.expired()) << "held by the start callback";
  manual.runNext();
  EXPECT_FALSE(weak.expired()) << "held by the completion";
  completeHeld();
  EXPECT_TRUE(weak.expired());
}

TEST_F(QNAsyncSequentialQueueTest, GoneQueueReleasesWaitingJobsWithoutRunningThem) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> weakSentinel = sentinel;
  std::weak_ptr<QNAsyncSequentialQueue> weakQueue = queue_;
  queue_->addBlock(heldJob("A"));
  queue_->addBlock([this, sentinel](JobCompletion completion) {
    record("B");
    completion();
  });
  queue_->addBlock(syncJob("C"), Value("id"));
  // B's closure is now the sole owner of the sentinel, so the weak pointer expires exactly when
  // the waiting job is destroyed.
  sentinel.reset();
  queue_.reset();
  // A's parked completion was the last owner of the queue, so clearing it destroys the queue along
  // with B and C.
  held_.clear();  // the running job drops its completion without calling it
  EXPECT_TRUE(weakQueue.expired());
  EXPECT_TRUE(weakSentinel.expired());
  EXPECT_EQ(events(), Events({"A"}));
}

}  // namespace
