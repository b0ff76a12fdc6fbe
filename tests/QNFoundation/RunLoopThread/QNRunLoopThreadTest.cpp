/*
 * Checks how named run loop threads are made, registered and shut down. A thread is obtained by
 * name or from the calling thread, blocks are sent to its run loop, and what they saw is compared
 * with the thread and loop the wrapper reports. Most background work is awaited through runOn,
 * while main thread work waits until the test drains the main queue. The registry outlives a
 * single lookup, so the tests use distinct names to keep out of each other's way.
 */
#include "QNFoundation/RunLoopThread/QNRunLoopThread.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using namespace std::chrono_literals;

// What a block saw of the thread it ran on.
struct Seen {
  std::shared_ptr<platform::Thread> thread;
  std::shared_ptr<platform::RunLoop> runLoop;
};

// Runs |block| through dispatchBlockToRunLoopAsync and waits (bounded, real
// time) until it has run.
Seen runOn(const std::shared_ptr<QNRunLoopThread>& target) {
  // The semaphore and the result are shared with the block, so a block that runs after the wait
  // has timed out still writes to live objects.
  auto done = std::make_shared<platform::DispatchSemaphore>(0);
  auto seen = std::make_shared<Seen>();
  target->dispatchBlockToRunLoopAsync([done, seen] {
    seen->thread = platform::Thread::current();
    seen->runLoop = platform::RunLoop::currentShared();
    done->signal();
  });
  EXPECT_TRUE(done->waitFor(platform::testing::outcomeWaitLimit())) << "block did not run";
  return *seen;
}

TEST(RunLoopThreadTest, ExportsTheAsyncNetworkingName) {
  EXPECT_STREQ(kQNRunLoopThreadNameAsyncNetworking, "QNRunLoopThreadAsyncNetworking");
}

TEST(RunLoopThreadTest, ThreadMadeByNameIsRegisteredOnceAndRunsItsLoop) {
  auto first = QNRunLoopThread::runLoopThreadNamed(std::string("test.named"));
  ASSERT_NE(first, nullptr);
  // The second lookup must give back the same object, which shows that a name is created once and
  // then found in the registry.
  EXPECT_EQ(QNRunLoopThread::runLoopThreadNamed(std::string("test.named")), first);
  EXPECT_EQ(first->name(), "test.named");
  ASSERT_NE(first->thread(), nullptr);
  EXPECT_NE(first->thread(), platform::Thread::mainThread());
  EXPECT_EQ(first->thread()->name(), "QNRunLoopThread:test.named");
  // The creator returns only once the thread has its run loop.
  ASSERT_NE(first->runLoop(), nullptr);

  Seen seen = runOn(first);
  EXPECT_EQ(seen.thread, first->thread());
  EXPECT_EQ(seen.runLoop, first->runLoop());
}

TEST(RunLoopThreadTest, NoNameAnswersNothing) {
  EXPECT_EQ(QNRunLoopThread::runLoopThreadNamed(std::nullopt), nullptr);
}

TEST(RunLoopThreadTest, BlocksRunInOrderOnTheNamedThread) {
  auto target =
      QNRunLoopThread::runLoopThreadNamed(std::string(kQNRunLoopThreadNameAsyncNetworking));
  auto order = std::make_shared<std::vector<int>>();
  for (int i = 0; i < 20; ++i)
    target->dispatchBlockToRunLoopAsync([order, i] { order->push_back(i); });
  // A null block is accepted and dropped; the block sent after it still runs.
  target->dispatchBlockToRunLoopAsync(nullptr);
  // Works as a barrier: the loop runs blocks in order, so once this one has signalled, the 20
  // before it are done and the vector can be read without a lock.
  runOn(target);  // runs after the blocks above
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(*order, expected);
}

TEST(RunLoopThreadTest, MainEntryWrapsTheMainThread) {
  auto main = QNRunLoopThread::runLoopThreadNamed(std::string("__main__"));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(QNRunLoopThread::mainRunLoopThread(), main);
  EXPECT_EQ(QNRunLoopThread::currentRunLoopThread(), main);
  EXPECT_EQ(main->name(), "__main__");
  EXPECT_EQ(main->thread(), platform::Thread::mainThread());
  EXPECT_EQ(main->runLoop(), platform::RunLoop::mainShared());

  bool ran = false;
  // The block is queued even though the caller is already on the target thread, so ran stays false
  // until the queue is drained. Capturing by reference holds because the drain happens before the
  // test returns.
  main->dispatchBlockToRunLoopAsync([&] { ran = platform::Thread::isMainThread(); });
  EXPECT_FALSE(ran);
  platform::testing::drainMainQueue();
  EXPECT_TRUE(ran);
}

TEST(RunLoopThreadTest, CurrentThreadIsRegisteredUnderItsAddress) {
  std::shared_ptr<QNRunLoopThread> first, second;
  // Holding the platform thread here keeps its address valid after the join, which the name check
  // below relies on.
  std::shared_ptr<platform::Thread> thread;
  std::thread worker([&] {
    first = QNRunLoopThread::currentRunLoopThread();
    second = QNRunLoopThread::currentRunLoopThread();
    thread = platform::Thread::current();
  });
  worker.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->thread(), thread);
  // A thread that was not made by name is registered under its pointer printed as text, so the
  // name starts with 0x and can be used for a normal lookup.
  EXPECT_EQ(first->name(), fmt::format("{}", fmt::ptr(thread.get())));
  EXPECT_EQ(first->name().rfind("0x", 0), 0u) << first->name();
  EXPECT_EQ(QNRunLoopThread::runLoopThreadNamed(first->name()), first);
  // The thread ended: its run loop is gone with it.
  EXPECT_EQ(first->runLoop(), nullptr);
}

TEST(RunLoopThreadTest, NamedThreadRegistryIsSafeFromManyThreads) {
  std::vector<std::future<std::shared_ptr<QNRunLoopThread>>> answers;
  for (int i = 0; i < 4; ++i) {
    // The async policy forces real threads; with the default policy a call could be deferred until
    // get() and the lookups would no longer compete.
    answers.push_back(std::async(std::launch::async, [] {
      return QNRunLoopThread::runLoopThreadNamed(std::string("test.contended"));
    }));
  }
  // A future gives its value only once, so the first answer is kept and the loop starts at index
  // 1.
  auto expected = answers[0].get();
  ASSERT_NE(expected, nullptr);
  for (size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].get(), expected);
}

TEST(RunLoopThreadTest, CancelledThreadLeavesItsLoopAtTheNextSlice) {
  auto loose = QNRunLoopThread::initWithName("test.cancelled");
  ASSERT_NE(loose->runLoop(), nullptr);
  // Cancelling only marks the thread. It notices when its current loop slice ends, so the clock is
  // moved on by one slice and the thread is then given real time to finish.
  loose->thread()->cancel();
  // Each slice of the loop lasts 5 s of clock time.
  platform::testing::runMainFor(5.0);
  auto deadline = platform::testing::outcomeWaitDeadline();
  while (!loose->thread()->isFinished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(loose->thread()->isFinished());
  EXPECT_EQ(loose->runLoop(), nullptr);
}

double processCpuSeconds() {
  rusage usage;
  // Zeroed first, so that a failed getrusage call yields 0 rather than stray memory.
  std::memset(&usage, 0, sizeof usage);
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

TEST(RunLoopThreadTest, IdleNamedThreadDoesNotSpin) {
  auto idle = QNRunLoopThread::runLoopThreadNamed(std::string("test.idle"));
  ASSERT_NE(idle, nullptr);
  double before = processCpuSeconds();
  std::this_thread::sleep_for(200ms);  // measures CPU use; no timer is waited for
  // The figure covers the whole process. A spinning thread would burn about 0.2 s of CPU during
  // the 200 ms sleep, well above the limit of 0.1 s.
  EXPECT_LT(processCpuSeconds() - before, 0.1);
}

}  // namespace
