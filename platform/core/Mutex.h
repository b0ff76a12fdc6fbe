// A plain mutex and its scoped lock, annotated for clang's lock checks
// (platform/core/ThreadAnnotations.h). They behave as std::mutex and
// std::lock_guard / std::unique_lock; use them where members are marked
// PLATFORM_GUARDED_BY, so that the compiler checks the rule the prose states.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/core/ThreadAnnotations.h"

namespace platform {

class PLATFORM_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() PLATFORM_ACQUIRE() { mutex_.lock(); }
  void unlock() PLATFORM_RELEASE() { mutex_.unlock(); }
  bool try_lock() PLATFORM_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // For code that has to name the lock without taking it (a `…Locked`
  // helper that is handed the lock's holder).
  void assertHeld() const PLATFORM_ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// The recursive kind, for state whose owner's operations call each other
// with the lock held (`@synchronized`-style monitors).
class PLATFORM_CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() PLATFORM_ACQUIRE() { mutex_.lock(); }
  void unlock() PLATFORM_RELEASE() { mutex_.unlock(); }
  bool try_lock() PLATFORM_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class RecursiveMutexLock;
  std::recursive_mutex mutex_;
};

// Holds the mutex from construction to destruction; `unlock()` lets it go
// early (for callbacks that must run outside it) and `lock()` takes it again.
// `wait` sleeps on a condition variable with the mutex let go meanwhile.
class PLATFORM_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) PLATFORM_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() PLATFORM_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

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
  std::unique_lock<std::mutex> lock_;
};

class PLATFORM_SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) PLATFORM_ACQUIRE(mutex)
      : lock_(mutex.mutex_) {}
  ~RecursiveMutexLock() PLATFORM_RELEASE() = default;
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace platform
