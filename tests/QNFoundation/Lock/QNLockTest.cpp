/*
 * Exercises the qn_lock functions across their three kinds: how a kind is resolved, how threads
 * exclude each other, re-entry, destruction, and records that are null or of an unknown kind.
 * Whether a lock is held is probed from a second thread, because the holder of a recursive lock
 * could simply take it again. Most tests use a LockRecord, which starts out with dirty bytes and
 * destroys its lock at the end of the scope. The host's AppKit version has to be set before
 * qn_lock_init, which picks the kind from it.
 */
#include "QNFoundation/Lock/QNLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/host/HostConfiguration.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

// Answers qn_lock_trylock as seen from a thread other than the caller's.
bool tryLockFromOtherThread(qn_lock_t* lock) {
  // The temporary thread releases what it took before get() returns, so a probe leaves the lock as
  // it found it.
  return std::async(std::launch::async,
                    [lock] {
                      bool taken = qn_lock_trylock(lock);
                      if (taken) qn_lock_unlock(lock);
                      return taken;
                    })
      .get();
}

bool allBytesZero(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// A record whose bytes are all set, so that set-up must clear what it leaves.
class LockRecord {
 public:
  LockRecord() { std::memset(&lock_, 0xA5, sizeof(lock_)); }
  // Also runs after a test has destroyed the lock itself, so it relies on a second destroy being
  // harmless.
  ~LockRecord() { qn_lock_destroy(&lock_); }
  qn_lock_t* get() { return &lock_; }
  qn_lock_t& operator*() { return lock_; }

 private:
  qn_lock_t lock_;
};

TEST(QNLockTest, RecordLayoutKeepsFieldOrder) {
  EXPECT_EQ(offsetof(qn_lock_t, _lockType), 0u);
  EXPECT_EQ(sizeof(qn_lock_t::_lockType), 4u);
  EXPECT_EQ(offsetof(qn_lock_t, _lockInitialized), 4u);
  EXPECT_EQ(sizeof(qn_lock_t::_lockInitialized), 1u);
  // Only the order is fixed here, so the offset may follow the alignment that the lock storage
  // needs.
  EXPECT_GT(offsetof(qn_lock_t, _locks), offsetof(qn_lock_t, _lockInitialized));
  EXPECT_EQ(qn_lock_type_unfair, 0);
  EXPECT_EQ(qn_lock_type_mutex, 1);
  EXPECT_EQ(qn_lock_type_recursive, 2);
}

struct InitCase {
  const char* name;
  // A plain integer, so that values outside the known kinds can be requested.
  int32_t requested;
  double appKitVersion;
  int32_t expectedType;
  bool expectedInitialized;
};

class QNLockInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(QNLockInitTest, ResolvesKindFromRequestAndHost) {
  const InitCase& c = GetParam();
  platform::HostConfiguration::setAppKitVersionNumber(c.appKitVersion);
  LockRecord lock;
  qn_lock_init(lock.get(), c.requested);
  EXPECT_EQ((*lock)._lockType, c.expectedType);
  EXPECT_EQ((*lock)._lockInitialized, c.expectedInitialized);
  if (c.expectedType == qn_lock_type_unfair) {
    // The record was filled with 0xA5, so a zero here shows that init wrote the free state.
    EXPECT_EQ((*lock)._locks._unfairLock._state, 0u);
  }
  if (c.expectedInitialized) {
    ASSERT_TRUE(qn_lock_lock(lock.get()));
    qn_lock_unlock(lock.get());
  }
}

// The switch lies at version 1500: exactly 1500 still gives the unfair lock, while 1499.99 turns
// the request into a mutex. Mutex and recursive requests do not depend on the version. Unknown
// kinds are stored as requested, with the initialized flag clear.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QNLockInitTest,
    ::testing::Values(
        InitCase{"UnfairOnCurrentHost", qn_lock_type_unfair, 1671.6, qn_lock_type_unfair, true},
        InitCase{"UnfairAtFirstAppKitWithIt", qn_lock_type_unfair, 1500, qn_lock_type_unfair, true},
        InitCase{"UnfairBecomesMutexOnOlderHost", qn_lock_type_unfair, 1404.47, qn_lock_type_mutex,
                 true},
        InitCase{"UnfairBecomesMutexJustBelow", qn_lock_type_unfair, 1499.99, qn_lock_type_mutex,
                 true},
        InitCase{"Mutex", qn_lock_type_mutex, 1671.6, qn_lock_type_mutex, true},
        InitCase{"MutexOnOlderHost", qn_lock_type_mutex, 1404.47, qn_lock_type_mutex, true},
        InitCase{"Recursive", qn_lock_type_recursive, 1671.6, qn_lock_type_recursive, true},
        InitCase{"RecursiveOnOlderHost", qn_lock_type_recursive, 1404.47, qn_lock_type_recursive,
                 true},
        InitCase{"UnknownKind", 3, 1671.6, 3, false},
        InitCase{"NegativeKind", -1, 1671.6, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The behaviour of each working kind, as (kind, host) pairs.
struct KindCase {
  const char* name;
  int32_t requested;
  double appKitVersion;
  // Whether the thread holding the lock can take it again.
  bool recursive;
};

class QNLockKindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    platform::HostConfiguration::setAppKitVersionNumber(GetParam().appKitVersion);
    qn_lock_init(lock_.get(), GetParam().requested);
  }
  LockRecord lock_;
};

TEST_P(QNLockKindTest, HeldLockRefusesOtherThreadsUntilReleased) {
  ASSERT_TRUE(qn_lock_lock(lock_.get()));
  EXPECT_FALSE(tryLockFromOtherThread(lock_.get()));
  qn_lock_unlock(lock_.get());
  EXPECT_TRUE(tryLockFromOtherThread(lock_.get()));
}

TEST_P(QNLockKindTest, TryLockOnFreeLockTakesIt) {
  ASSERT_TRUE(qn_lock_trylock(lock_.get()));
  EXPECT_FALSE(tryLockFromOtherThread(lock_.get()));
  qn_lock_unlock(lock_.get());
  EXPECT_TRUE(tryLockFromOtherThread(lock_.get()));
}

TEST_P(QNLockKindTest, SameThreadReentryOnlyForRecursiveKind) {
  ASSERT_TRUE(qn_lock_lock(lock_.get()));
  // Trying again from the holding thread is the safe way to probe re-entry.
  bool reentered = qn_lock_trylock(lock_.get());
  EXPECT_EQ(reentered, GetParam().recursive);
  // The levels are 1 from the lock, 2 from the trylock and 3 from the lock below. Two unlocks
  // bring it back to 1, so other threads are still refused until the last unlock. The blocking
  // call is reached only when re-entry has just worked; with the other kinds it would wait for
  // itself.
  if (reentered) {
    ASSERT_TRUE(qn_lock_lock(lock_.get()));  // a third level
    qn_lock_unlock(lock_.get());
    qn_lock_unlock(lock_.get());
    EXPECT_FALSE(tryLockFromOtherThread(lock_.get())) << "still held once";
  }
  qn_lock_unlock(lock_.get());
  EXPECT_TRUE(tryLockFromOtherThread(lock_.get()));
}

TEST_P(QNLockKindTest, ExcludesConcurrentWriters) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 20000;
  long counter = 0;  // deliberately not atomic: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        // Alternates the two ways of taking the lock, so each has to exclude the other as well as
        // itself.
        if (i % 2 == 0) {
          ASSERT_TRUE(qn_lock_lock(lock_.get()));
        } else {
          while (!qn_lock_trylock(lock_.get())) std::this_thread::yield();
        }
        // The read and the write are separate steps, so two threads inside together could lose an
        // increment and the total would fall short of 8 * 20000 = 160000.
        counter = counter + 1;
        qn_lock_unlock(lock_.get());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kIterations);
}

TEST_P(QNLockKindTest, DestroyKeepsKindAndIsHarmlessTwice) {
  const int32_t kind = (*lock_)._lockType;
  qn_lock_destroy(lock_.get());
  EXPECT_FALSE((*lock_)._lockInitialized);
  EXPECT_EQ((*lock_)._lockType, kind);
  qn_lock_destroy(lock_.get());
  EXPECT_FALSE((*lock_)._lockInitialized);
  EXPECT_EQ((*lock_)._lockType, kind);
}

TEST_P(QNLockKindTest, SetUpAgainAfterDestroyIsFullyUsable) {
  // Takes and releases the lock once first, so the record being set up again has been in use.
  ASSERT_TRUE(qn_lock_lock(lock_.get()));
  qn_lock_unlock(lock_.get());
  qn_lock_destroy(lock_.get());
  qn_lock_init(lock_.get(), GetParam().requested);
  EXPECT_TRUE((*lock_)._lockInitialized);
  ASSERT_TRUE(qn_lock_lock(lock_.get()));
  EXPECT_FALSE(tryLockFromOtherThread(lock_.get()));
  qn_lock_unlock(lock_.get());
  EXPECT_TRUE(tryLockFromOtherThread(lock_.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QNLockKindTest,
    ::testing::Values(KindCase{"Unfair", qn_lock_type_unfair, 1671.6, false},
                      KindCase{"UnfairFallbackMutex", qn_lock_type_unfair, 1404.47, false},
                      KindCase{"Mutex", qn_lock_type_mutex, 1671.6, false},
                      KindCase{"Recursive", qn_lock_type_recursive, 1671.6, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QNLockTest, UnknownKindIsInert) {
  LockRecord lock;
  qn_lock_init(lock.get(), 3);
  EXPECT_EQ((*lock)._lockType, 3);
  EXPECT_FALSE((*lock)._lockInitialized);
  // The bytes were 0xA5 before init, so zeros show that even an unknown kind gets its storage
  // cleared. The same check after the calls below shows that none of them wrote to it.
  EXPECT_TRUE(allBytesZero(&(*lock)._locks, sizeof((*lock)._locks)));

  EXPECT_FALSE(qn_lock_lock(lock.get()));
  EXPECT_FALSE(qn_lock_trylock(lock.get()));
  qn_lock_unlock(lock.get());
  EXPECT_TRUE(allBytesZero(&(*lock)._locks, sizeof((*lock)._locks)));

  // Destroy only clears the flag, even when the flag was set from outside.
  (*lock)._lockInitialized = true;
  qn_lock_destroy(lock.get());
  EXPECT_FALSE((*lock)._lockInitialized);
  EXPECT_EQ((*lock)._lockType, 3);
  EXPECT_TRUE(allBytesZero(&(*lock)._locks, sizeof((*lock)._locks)));
}

TEST(QNLockTest, NullRecordIsAcceptedEverywhereButInit) {
  EXPECT_FALSE(qn_lock_lock(nullptr));
  EXPECT_FALSE(qn_lock_trylock(nullptr));
  qn_lock_unlock(nullptr);
  qn_lock_destroy(nullptr);
}

TEST(QNLockTest, OperationsDispatchOnKindNotOnFlag) {
  // A record whose flag is clear but whose kind and zero bytes form a valid
  // lock (the all-zero unfair lock, glibc's all-zero mutex) still works.
  for (int32_t kind : {qn_lock_type_unfair, qn_lock_type_mutex}) {
    qn_lock_t lock;
    std::memset(&lock, 0, sizeof(lock));
    lock._lockType = kind;
    ASSERT_TRUE(qn_lock_lock(&lock)) << kind;
    EXPECT_FALSE(tryLockFromOtherThread(&lock)) << kind;
    qn_lock_unlock(&lock);
    EXPECT_TRUE(tryLockFromOtherThread(&lock)) << kind;
  }
}

TEST(QNLockTest, WaiterSleepingOnUnfairLockIsWokenByUnlock) {
  LockRecord lock;
  qn_lock_init(lock.get(), qn_lock_type_unfair);
  ASSERT_TRUE(qn_lock_lock(lock.get()));
  auto waiter = std::async(std::launch::async, [&] {
    bool taken = qn_lock_lock(lock.get());
    qn_lock_unlock(lock.get());
    return taken;
  });
  // Wait until the other thread has given up spinning and marked itself as a sleeper.
  auto deadline = platform::testing::outcomeWaitDeadline();
  // A state of 2 means a thread is asleep on the lock. The other thread writes this plain field
  // concurrently, hence the atomic_ref.
  while (std::atomic_ref<uint32_t>((*lock)._locks._unfairLock._state).load() != 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Not an ASSERT: returning here with the lock held would block in the destructor of waiter,
  // which waits for its thread to finish. The unlock below has to be reached.
  EXPECT_EQ(std::atomic_ref<uint32_t>((*lock)._locks._unfairLock._state).load(), 2u);
  qn_lock_unlock(lock.get());
  ASSERT_EQ(waiter.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  // The waiter has taken and released the lock by now, so the sleeper mark must be gone and the
  // state back to free.
  EXPECT_EQ((*lock)._locks._unfairLock._state, 0u);
}

}  // namespace
