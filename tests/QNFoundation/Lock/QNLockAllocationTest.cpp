/*
 * Checks, for the three lock kinds, that locking and unlocking allocate no memory, by comparing a
 * per-thread allocation count before and after many rounds.
 */
#include <gtest/gtest.h>

#include <future>

#include "QNFoundation/Lock/QNLock.h"
#include "tests/QNFoundation/AllocationCounter.h"

namespace {

using qnfoundation_test::allocationsOnThisThread;

TEST(AllocationCounterTest, SeesAllocationsOfThisThread) {
  // Proves that the counter moves at all; one stuck at a fixed value would let the lock tests pass
  // for nothing.
  const std::size_t before = allocationsOnThisThread();
  auto* p = new int(7);
  EXPECT_EQ(allocationsOnThisThread(), before + 1);
  delete p;
}

class QNLockAllocationTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(QNLockAllocationTest, UncontendedLockPathAllocatesNothing) {
  qn_lock_t lock;
  qn_lock_init(&lock, GetParam());
  const std::size_t before = allocationsOnThisThread();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(qn_lock_lock(&lock));
    qn_lock_unlock(&lock);
    ASSERT_TRUE(qn_lock_trylock(&lock));
    qn_lock_unlock(&lock);
  }
  EXPECT_EQ(allocationsOnThisThread(), before);
  qn_lock_destroy(&lock);
}

TEST_P(QNLockAllocationTest, ContendedLockPathAllocatesNothing) {
  qn_lock_t lock;
  qn_lock_init(&lock, GetParam());
  auto hammer = [&lock] {
    // Counted inside the lambda, so each thread measures only its own loop and not the setup done
    // by std::async.
    const std::size_t before = allocationsOnThisThread();
    for (int i = 0; i < 20000; ++i) {
      qn_lock_lock(&lock);
      qn_lock_unlock(&lock);
    }
    return allocationsOnThisThread() - before;
  };
  // launch::async forces a second thread; a deferred call would run inside get(), with no
  // contention.
  auto other = std::async(std::launch::async, hammer);
  EXPECT_EQ(hammer(), 0u);
  EXPECT_EQ(other.get(), 0u);
  qn_lock_destroy(&lock);
}

INSTANTIATE_TEST_SUITE_P(Kinds, QNLockAllocationTest,
                         ::testing::Values(qn_lock_type_unfair, qn_lock_type_mutex,
                                           qn_lock_type_recursive));

}  // namespace
