/*
 * Checks which thread counts as the main one, and how a sequence checker binds to the thread or
 * serial queue of its first check and compares later checks with it until it is detached.
 */
#include "platform/runtime/Platform.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

TEST(PlatformTest, TheTestThreadIsTheMainThread) {
  EXPECT_TRUE(isMainThread());
  // Starts as true, so that false can only come from the thread.
  bool other = true;
  std::thread([&] { other = isMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(SequenceCheckerTest, BindsToTheFirstThreadThatChecks) {
  SequenceChecker checker;
  bool onOtherThread = true;
  std::thread([&] { onOtherThread = checker.calledOnValidSequence(); }).join();
  EXPECT_TRUE(onOtherThread);
  // The checker stays bound to the thread that checked first, even though that thread has ended.
  EXPECT_FALSE(checker.calledOnValidSequence());
  checker.detachFromSequence();
  EXPECT_TRUE(checker.calledOnValidSequence());
  bool second = true;
  std::thread([&] { second = checker.calledOnValidSequence(); }).join();
  EXPECT_FALSE(second);
}

TEST(SequenceCheckerTest, ASerialQueueIsOneSequenceWhicheverWorkerRunsIt) {
  SequenceChecker checker;
  auto queue = DispatchQueue::createSerial("sequence-checker.serial");
  auto other = DispatchQueue::createSerial("sequence-checker.other");
  constexpr int kBlocks = 200;
  int valid = 0;
  for (int i = 0; i < kBlocks; ++i) {
    // A plain int is enough: the serial queue runs one block at a time, and the sync below returns
    // after them.
    queue->async([&] { valid += checker.calledOnValidSequence() ? 1 : 0; });
  }
  // A sync onto the queue from here runs on this thread, in the queue's sequence.
  queue->sync([&] { valid += checker.calledOnValidSequence() ? 1 : 0; });
  bool fromOtherQueue = true;
  other->sync([&] { fromOtherQueue = checker.calledOnValidSequence(); });
  testing::runMainUntilIdle();
  // 200 async blocks and the one sync make 201; a single worker change taken for another sequence
  // would lower it.
  EXPECT_EQ(valid, kBlocks + 1);
  EXPECT_FALSE(fromOtherQueue);
  EXPECT_FALSE(checker.calledOnValidSequence());
  EXPECT_EQ(DispatchQueue::currentSerialQueue(), nullptr);
}

#if PLATFORM_DCHECK_IS_ON()
TEST(SequenceCheckerDeathTest, ABrokenRuleStopsDebugBuilds) {
  SequenceChecker checker;
  // Binds the checker to this thread, so the check in the new thread below breaks the rule.
  PLATFORM_DCHECK_CALLED_ON_VALID_SEQUENCE(checker);
  EXPECT_DEATH(std::thread([&] { PLATFORM_DCHECK_CALLED_ON_VALID_SEQUENCE(checker); }).join(),
               "called off its sequence");
}
#endif

}  // namespace
}  // namespace platform
