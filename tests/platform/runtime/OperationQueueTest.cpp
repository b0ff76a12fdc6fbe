/*
 * Tests for operation queues: how many blocks run at once, the order that dependencies impose,
 * what cancelling does, how the main queue is tied to the main thread, and what a reset or a
 * destroyed queue leaves behind. Blocks write to locals of the test captured by reference, so a
 * test first waits for the queue, or pumps the main thread for main-queue work, and then reads
 * them. An operation that is never given to a queue serves in several tests as a gate that holds
 * its dependants back.
 */
#include "platform/runtime/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/ResetRegistry.h"
#include "platform/runtime/Platform.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

using testing::runMainUntilIdle;

// Thread-safe record of what ran, in order.
struct Journal {
  // Guards entries inside add only. Tests read entries without it, which holds as long as they do
  // so after the queues involved have finished.
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(s));
  }
};

TEST(OperationQueueTest, MaxConcurrencyOneRunsInOrderAddedOneAtATime) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  Journal journal;
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue.addOperationWithBlock([&, i] {
      // fetch_add returns the count before the add, so anything but 0 means another block was
      // between its add and its subtract at that moment.
      if (inFlight.fetch_add(1) != 0) overlapped = true;
      journal.add(std::to_string(i));
      inFlight.fetch_sub(1);
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue.operationCount(), 0);
  EXPECT_FALSE(overlapped);
  // Fatal on purpose: the loop below indexes 50 entries and would read past the end of a shorter
  // journal.
  ASSERT_EQ(journal.entries.size(), 50u);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(journal.entries[static_cast<size_t>(i)], std::to_string(i));
}

TEST(OperationQueueTest, ConcurrencyStaysWithinTheBound) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(2);
  EXPECT_EQ(queue.maxConcurrentOperationCount(), 2);
  std::atomic<int> inFlight{0}, peak{0};
  for (int i = 0; i < 30; ++i) {
    queue.addOperationWithBlock([&] {
      int now = inFlight.fetch_add(1) + 1;
      int seen = peak.load();
      // Raises peak to now unless another block already stored as much. A failed exchange reloads
      // seen: with now 2 and seen 1, a block that stored 2 first makes seen 2 and the loop ends.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Keeps a block in flight long enough for others to overlap it; with empty blocks an
      // exceeded bound could pass unseen.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      inFlight.fetch_sub(1);
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  // Only the upper bound is the rule under test. The lower one shows that blocks ran, and does not
  // ask for 2, since overlap depends on thread scheduling.
  EXPECT_LE(peak, 2);
  EXPECT_GE(peak, 1);
}

TEST(OperationQueueTest, DependenciesOrderOperationsAcrossQueues) {
  OperationQueue a, b;
  Journal journal;
  auto first = Operation::create([&] { journal.add("first"); });
  auto second = Operation::create([&] { journal.add("second"); });
  auto third = Operation::create([&] { journal.add("third"); });
  // The operations are added in the reverse of the order they must run in, and the chain goes from
  // b to a and back to b, so only the dependencies can give the expected journal.
  third->addDependency(second);
  second->addDependency(first);
  EXPECT_FALSE(third->isReady());
  b.addOperation(third);
  a.addOperation(second);
  // Certain to be 1 and not a matter of timing: third waits for second, which waits for first, and
  // first is in no queue yet.
  EXPECT_EQ(b.operationCount(), 1);
  b.addOperation(first);
  a.waitUntilAllOperationsAreFinished();
  b.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(third->isFinished());
  EXPECT_FALSE(third->isExecuting());
  // Finishing does not clear the list: the dependency is still reported afterwards.
  EXPECT_EQ(third->dependencies(), std::vector<std::shared_ptr<Operation>>{second});
}

TEST(OperationQueueTest, CancelledOperationSkipsItsBlockButCompletesAndReleasesDependants) {
  OperationQueue queue;
  Journal journal;
  auto blocker = Operation::create([&] { journal.add("blocker"); });
  auto cancelled = Operation::create([&] { journal.add("cancelled ran"); });
  auto dependant = Operation::create([&] { journal.add("dependant"); });
  cancelled->addDependency(blocker);  // never started: waits for nothing once cancelled
  dependant->addDependency(cancelled);
  cancelled->setCompletionBlock([&] { journal.add("cancelled completion"); });
  cancelled->cancel();
  // Ready although blocker never finished: cancelling lifts the wait for dependencies, so the
  // queue can take the operation through to its end.
  EXPECT_TRUE(cancelled->isReady());
  queue.addOperation(cancelled);
  queue.addOperation(dependant);
  queue.waitUntilAllOperationsAreFinished();  // also waits for completion blocks
  EXPECT_TRUE(cancelled->isCancelled());
  // The completion block and the dependant may run in either order.
  std::sort(journal.entries.begin(), journal.entries.end());
  // Neither "blocker" nor "cancelled ran" may appear. A cancelled operation still counts as
  // finished for its dependant, otherwise the wait above would not end.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"cancelled completion", "dependant"}));
  EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, CancelAllOperationsStopsWhatHasNotStarted) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  std::atomic<int> ran{0};
  // In no queue, so the five operations cannot start on their own and the cancel is sure to find
  // them all waiting.
  auto gate = Operation::create([] {});
  std::vector<std::shared_ptr<Operation>> waiting;
  for (int i = 0; i < 5; ++i) {
    auto op = Operation::create([&] { ++ran; });
    op->addDependency(gate);
    queue.addOperation(op);
    waiting.push_back(op);
  }
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, 0);
  for (auto& op : waiting) EXPECT_TRUE(op->isFinished());
}

// Cancelling a dependency first would make its dependant ready, and a worker
// could start the dependant before its own cancellation reached it.
TEST(OperationQueueTest, CancelAllOperationsCancelsDependantsBeforeTheirDependencies) {
  // Notes, at the moment cancellation reaches it, whether its dependant was cancelled already.
  struct WatchedCancel : Operation {
    WatchedCancel() : Operation(Private{}, [] {}) {}
    void cancel() override {
      const std::shared_ptr<Operation> waiting = dependant.lock();
      dependantCancelledFirst = waiting && waiting->isCancelled();
      // Comes after the look at the dependant, so that what is recorded is the state before this
      // operation's own cancellation.
      Operation::cancel();
    }
    // Weak because the dependant lists this operation among its dependencies; a strong pointer
    // back could keep both alive.
    std::weak_ptr<Operation> dependant;
    bool dependantCancelledFirst = false;
  };
  OperationQueue queue;
  auto gate = Operation::create([] {});
  auto first = std::make_shared<WatchedCancel>();
  first->addDependency(gate);
  auto second = Operation::create([] {});
  second->addDependency(first);
  first->dependant = second;
  // The dependency is added before its dependant, so cancelling simply in the order of adding
  // would reach first too early and fail the test.
  queue.addOperation(first);
  queue.addOperation(second);
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(first->dependantCancelledFirst);
}

TEST(OperationQueueTest, AnOperationJoinsOneQueueOnceAndStartRunsItInline) {
  testing::LogCapture logs;
  OperationQueue queue;
  auto op = Operation::create([] {});
  queue.addOperation(op);
  // The second add is reported in the log and the operation still runs to its end in the queue it
  // joined.
  queue.addOperation(op);
  EXPECT_TRUE(logs.contains("in a queue already"));
  queue.waitUntilAllOperationsAreFinished();
  bool ran = false;
  auto direct = Operation::create([&] { ran = true; });
  // Runs the block on this thread before it returns, so a plain bool is enough.
  direct->start();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(direct->isFinished());
  direct->start();
  EXPECT_TRUE(logs.contains("Operation::start"));
}

TEST(OperationQueueTest, MainQueueRunsOnTheMainThreadOneAtATime) {
  auto& main = OperationQueue::mainQueue();
  EXPECT_EQ(main.maxConcurrentOperationCount(), 1);
  std::vector<int> order;
  bool allOnMain = true;
  for (int i = 0; i < 3; ++i) {
    main.addOperationWithBlock([&, i] {
      allOnMain = allOnMain && isMainThread();
      order.push_back(i);
    });
  }
  // Adding from the main thread runs nothing inline; the blocks wait until the main loop is
  // pumped.
  EXPECT_TRUE(order.empty());
  testing::LogCapture logs;
  // The waiting thread is the one that must run the blocks, so the call logs and returns instead
  // of blocking.
  main.waitUntilAllOperationsAreFinished();  // would never return on main
  EXPECT_TRUE(logs.contains("would never return"));
  runMainUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(main.operationCount(), 0);
}

// A test that ends with a main-queue operation started but not run: the
// per-test reset drops the block that would run it. The next test's
// operations must still run (the dropped one held the serial queue before).
TEST(OperationQueueTest, TheMainQueueRunsAgainAfterAResetDroppedItsWork) {
  bool dropped = false;
  OperationQueue::mainQueue().addOperationWithBlock([&] { dropped = true; });
  ResetRegistry::resetStagesForTesting(ResetStage::Runtime);
  // The dropped operation no longer counts, although its block never ran.
  EXPECT_EQ(OperationQueue::mainQueue().operationCount(), 0);
  bool ran = false;
  OperationQueue::mainQueue().addOperationWithBlock([&] { ran = true; });
  runMainUntilIdle();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(dropped);
}

TEST(OperationQueueTest, QueueKeepsRunningAfterItsOwnerLetGo) {
  std::atomic<int> ran{0};
  auto gate = Operation::create([] {});
  {
    // Destroyed at the end of this scope while op still waits for the gate; the pending operation
    // has to outlive the queue object.
    OperationQueue queue;
    auto op = Operation::create([&] { ++ran; });
    op->addDependency(gate);
    queue.addOperation(op);
  }
  OperationQueue other;
  other.addOperation(gate);
  // Covers the gate only. The pump on the next line waits for op, which runs in the background for
  // a queue this test can no longer wait on.
  other.waitUntilAllOperationsAreFinished();
  runMainUntilIdle();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace platform
