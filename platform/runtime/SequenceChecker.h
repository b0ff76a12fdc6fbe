// Debug-build checks of the thread rules the code states in prose, in the
// manner of Chromium's sequence checker:
//
//   void QNTheme::setAccent(…) {
//     PLATFORM_DCHECK_ON_MAIN_THREAD();            // "main thread only"
//   }
//
//   class Cache {
//     void add(…) { PLATFORM_DCHECK_CALLED_ON_VALID_SEQUENCE(sequenceChecker_); }
//     PLATFORM_SEQUENCE_CHECKER(sequenceChecker_);  // "one sequence at a time"
//   };
//
// A SequenceChecker belongs to the sequence that checks it first: the serial
// dispatch queue whose block runs (whichever worker runs it), else the
// calling thread. Operation queues and concurrent queues are no sequence: code
// they run binds to its thread. `detachFromSequence()` lets an object move to
// another sequence once (after it was handed over).
//
// A failed check logs the place and aborts. With NDEBUG (release builds) the
// macros compile to nothing and the checker is not even a member.
#pragma once

#include <mutex>
#include <thread>

#if !defined(NDEBUG)
#define PLATFORM_DCHECK_IS_ON() 1
#else
#define PLATFORM_DCHECK_IS_ON() 0
#endif

namespace platform {

class DispatchQueue;

class SequenceChecker {
 public:
  // Binds to the calling sequence when not bound yet.
  bool calledOnValidSequence() const;
  void detachFromSequence();

 private:
  mutable std::mutex mutex_;
  mutable bool bound_ = false;
  mutable const DispatchQueue* queue_ = nullptr;
  mutable std::thread::id thread_;
};

namespace internal {
// Logs "<what> at <file>:<line>" and aborts.
[[noreturn]] void threadRuleBroken(const char* what, const char* file, int line);
bool calledOnMainThread();
}  // namespace internal

}  // namespace platform

#if PLATFORM_DCHECK_IS_ON()
#define PLATFORM_SEQUENCE_CHECKER(name) ::platform::SequenceChecker name
#define PLATFORM_DCHECK_CALLED_ON_VALID_SEQUENCE(name)                                       \
  do {                                                                                       \
    if (!(name).calledOnValidSequence())                                                     \
      ::platform::internal::threadRuleBroken("called off its sequence", __FILE__, __LINE__); \
  } while (false)
#define PLATFORM_DETACH_FROM_SEQUENCE(name) (name).detachFromSequence()
#define PLATFORM_DCHECK_ON_MAIN_THREAD()                                                        \
  do {                                                                                          \
    if (!::platform::internal::calledOnMainThread())                                            \
      ::platform::internal::threadRuleBroken("called off the main thread", __FILE__, __LINE__); \
  } while (false)
#else
#define PLATFORM_SEQUENCE_CHECKER(name) static_assert(true, "")
#define PLATFORM_DCHECK_CALLED_ON_VALID_SEQUENCE(name) \
  do {                                                 \
  } while (false)
#define PLATFORM_DETACH_FROM_SEQUENCE(name) \
  do {                                      \
  } while (false)
#define PLATFORM_DCHECK_ON_MAIN_THREAD() \
  do {                                   \
  } while (false)
#endif
