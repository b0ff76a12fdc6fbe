// Lock rules the compiler checks. Under clang these expand to its
// thread-safety attributes, so `-Wthread-safety` reports a read of a guarded
// member without its lock, a helper called without the lock it requires, or a
// lock taken twice; under other compilers they expand to nothing. They only
// take effect with an annotated lock (platform::Mutex and platform::MutexLock,
// platform/core/Mutex.h): the standard library's mutexes carry no annotations.
//
//   mutable Mutex mutex_;
//   int count_ PLATFORM_GUARDED_BY(mutex_) = 0;
//   void bumpLocked() PLATFORM_REQUIRES(mutex_);
#pragma once

#if defined(__clang__)
#define PLATFORM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PLATFORM_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define PLATFORM_CAPABILITY(name) PLATFORM_THREAD_ANNOTATION(capability(name))
// An object that holds a lock from construction to destruction.
#define PLATFORM_SCOPED_CAPABILITY PLATFORM_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define PLATFORM_GUARDED_BY(lock) PLATFORM_THREAD_ANNOTATION(guarded_by(lock))
// A pointer whose target is read or written only with the lock held.
#define PLATFORM_PT_GUARDED_BY(lock) PLATFORM_THREAD_ANNOTATION(pt_guarded_by(lock))
// A function called with the lock held (the `…Locked` helpers).
#define PLATFORM_REQUIRES(...) PLATFORM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function called without the lock (it takes it itself, or calls out).
#define PLATFORM_EXCLUDES(...) PLATFORM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define PLATFORM_ACQUIRE(...) PLATFORM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PLATFORM_RELEASE(...) PLATFORM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PLATFORM_TRY_ACQUIRE(...) PLATFORM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Locks of the same kind taken in this order.
#define PLATFORM_ACQUIRED_BEFORE(...) PLATFORM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define PLATFORM_ACQUIRED_AFTER(...) PLATFORM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// Tells the analysis that the lock is held here (a check it cannot follow).
#define PLATFORM_ASSERT_CAPABILITY(x) PLATFORM_THREAD_ANNOTATION(assert_capability(x))
// Opts a function out of the analysis; say why beside it.
#define PLATFORM_NO_THREAD_SAFETY_ANALYSIS PLATFORM_THREAD_ANNOTATION(no_thread_safety_analysis)
