#include "QNFoundation/Lock/QNLock.h"

#include <atomic>
#include <cstring>

#include "platform/host/HostConfiguration.h"

namespace {

// AppKit of macOS 10.12, the first release with an unfair lock; older hosts get
// a plain mutex in its place.
constexpr double kFirstAppKitWithUnfairLock = 1500;

// The unfair lock's word: free, held, or held with (possibly) sleeping waiters.
// Only the last state makes unlock pay for a wake-up call.
constexpr uint32_t kUnfairFree = 0;
constexpr uint32_t kUnfairHeld = 1;
constexpr uint32_t kUnfairContended = 2;

// Spins a short while before sleeping: critical sections guarded by these
// locks are a few list or map updates, usually over before a sleep would pay.
constexpr int kUnfairSpinCount = 100;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Sleeping and waking go through the futex behind C++20 atomic wait/notify,
// which keys on the word's address and allocates nothing; the lock path is
// therefore free of heap allocation.
using UnfairWord = std::atomic_ref<uint32_t>;

inline bool unfairTryLock(qn_unfair_lock_t* lock) {
  uint32_t expected = kUnfairFree;
  return UnfairWord(lock->_state)
      .compare_exchange_strong(expected, kUnfairHeld, std::memory_order_acquire,
                               std::memory_order_relaxed);
}

[[gnu::noinline]] void unfairLockSlow(qn_unfair_lock_t* lock) {
  UnfairWord word(lock->_state);
  for (int i = 0; i < kUnfairSpinCount; ++i) {
    if (word.load(std::memory_order_relaxed) == kUnfairFree && unfairTryLock(lock)) return;
    cpuRelax();
  }
  // Announce a sleeper; whoever holds the lock then wakes one waiter on release.
  while (word.exchange(kUnfairContended, std::memory_order_acquire) != kUnfairFree) {
    word.wait(kUnfairContended, std::memory_order_relaxed);
  }
}

inline void unfairLock(qn_unfair_lock_t* lock) {
  if (!unfairTryLock(lock)) unfairLockSlow(lock);
}

inline void unfairUnlock(qn_unfair_lock_t* lock) {
  UnfairWord word(lock->_state);
  if (word.exchange(kUnfairFree, std::memory_order_release) == kUnfairContended) {
    word.notify_one();
  }
}

void initRecursiveMutex(qn_lock_t* lock) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return;
  if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
      pthread_mutex_init(&lock->_locks._pthreadMutex, &attributes) == 0) {
    lock->_lockInitialized = true;
  }
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace

extern "C" {

void qn_lock_init(qn_lock_t* lock, int32_t type) {
  std::memset(lock, 0, sizeof(*lock));
  if (type == qn_lock_type_unfair &&
      platform::HostConfiguration::appKitVersionNumber() < kFirstAppKitWithUnfairLock) {
    type = qn_lock_type_mutex;
  }
  lock->_lockType = type;
  switch (type) {
    case qn_lock_type_recursive:
      initRecursiveMutex(lock);
      break;
    case qn_lock_type_mutex:
      lock->_lockInitialized = pthread_mutex_init(&lock->_locks._pthreadMutex, nullptr) == 0;
      break;
    case qn_lock_type_unfair:
      lock->_locks._unfairLock = qn_unfair_lock_t{kUnfairFree};
      lock->_lockInitialized = true;
      break;
    default:
      break;  // unknown kind: an inert record
  }
}

void qn_lock_destroy(qn_lock_t* lock) {
  if (lock == nullptr) return;
  if ((lock->_lockType == qn_lock_type_mutex || lock->_lockType == qn_lock_type_recursive) &&
      lock->_lockInitialized) {
    pthread_mutex_destroy(&lock->_locks._pthreadMutex);
  }
  lock->_lockInitialized = false;
}

bool qn_lock_lock(qn_lock_t* lock) {
  if (lock == nullptr) return false;
  switch (lock->_lockType) {
    case qn_lock_type_unfair:
      unfairLock(&lock->_locks._unfairLock);
      return true;
    case qn_lock_type_mutex:
    case qn_lock_type_recursive:
      return pthread_mutex_lock(&lock->_locks._pthreadMutex) == 0;
    default:
      return false;
  }
}

bool qn_lock_trylock(qn_lock_t* lock) {
  if (lock == nullptr) return false;
  switch (lock->_lockType) {
    case qn_lock_type_unfair:
      return unfairTryLock(&lock->_locks._unfairLock);
    case qn_lock_type_mutex:
    case qn_lock_type_recursive:
      return pthread_mutex_trylock(&lock->_locks._pthreadMutex) == 0;
    default:
      return false;
  }
}

void qn_lock_unlock(qn_lock_t* lock) {
  if (lock == nullptr) return;
  switch (lock->_lockType) {
    case qn_lock_type_unfair:
      unfairUnlock(&lock->_locks._unfairLock);
      break;
    case qn_lock_type_mutex:
    case qn_lock_type_recursive:
      pthread_mutex_unlock(&lock->_locks._pthreadMutex);
      break;
    default:
      break;
  }
}

}  // extern "C"
