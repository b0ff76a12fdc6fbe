// A plain and a recursive mutex with their scoped locks, annotated for
// clang's lock checks (platform/core/ThreadAnnotations.h). They behave as
// std::mutex / std::recursive_mutex and std::unique_lock; use them where
// members are marked PLATFORM_GUARDED_BY, so that the compiler checks the rule
// the prose states.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/core/ThreadAnnotations.h"

namespace platform {

template <typename Native>
class PLATFORM_CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void lock() PLATFORM_ACQUIRE() { mutex_.lock(); }
  void unlock() PLATFORM_RELEASE() { mutex_.unlock(); }
  bool try_lock() PLATFORM_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  template <typename>
  friend class BasicMutexLock;
  Native mutex_;
};

// Holds the mutex from construction to destruction; `unlock()` lets it go
// early (for callbacks that must run outside it) and `lock()` takes it again.
// `wait` sleeps on a condition variable with the mutex let go meanwhile (plain
// mutex only).
template <typename Native>
class PLATFORM_SCOPED_CAPABILITY BasicMutexLock {
 public:
  explicit BasicMutexLock(BasicMutex<Native>& mutex) PLATFORM_ACQUIRE(mutex)
      : lock_(mutex.mutex_) {}
  ~BasicMutexLock() PLATFORM_RELEASE() = default;
  BasicMutexLock(const BasicMutexLock&) = delete;
  BasicMutexLock& operator=(const BasicMutexLock&) = delete;

  void unlock() PLATFORM_RELEASE() { lock_.unlock(); }
  void lock() PLATFORM_ACQUIRE() { lock_.lock(); }

  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate predicate) {
    condition.wait(lock_, std::move(predicate));
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool waitUntil(std::condition_variable& condition,
                 const std::chrono::time_point<Clock, Duration>& deadline, Predicate predicate) {
    return condition.wait_until(lock_, deadline, std::move(predicate));
  }

 private:
  std::unique_lock<Native> lock_;
};

using Mutex = BasicMutex<std::mutex>;
using MutexLock = BasicMutexLock<std::mutex>;
// For state whose owner's operations call each other with the lock held
// (`@synchronized`-style monitors).
using RecursiveMutex = BasicMutex<std::recursive_mutex>;
using RecursiveMutexLock = BasicMutexLock<std::recursive_mutex>;

}  // namespace platform
