// One small lock record that owners embed by value. The kind is chosen once at
// set-up; every later call dispatches on the kind stored in the record.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "QNFoundation/QNFoundationExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of lock a record can hold (values of _lockType).
enum {
  qn_lock_type_unfair = 0,     // small unfair lock, not recursive; the cheapest
  qn_lock_type_mutex = 1,      // pthread mutex with default attributes, not recursive
  qn_lock_type_recursive = 2,  // pthread mutex of type PTHREAD_MUTEX_RECURSIVE
};

// The unfair lock: one 32-bit word, 0 when free, so an all-zero record is an
// unlocked one and it needs no tear-down.
typedef struct qn_unfair_lock_s {
  uint32_t _state;
} qn_unfair_lock_t;

typedef struct qn_lock_s {
  int32_t _lockType;
  bool _lockInitialized;
  union {
    pthread_mutex_t _pthreadMutex;
    qn_unfair_lock_t _unfairLock;
  } _locks;
} qn_lock_t;

// Sets up |lock| (not NULL) for |type|. Kind 0 falls back to a plain mutex on
// hosts whose AppKit predates the unfair lock (version number below 1500). An
// unknown kind leaves an inert record on which lock and trylock answer false.
QN_FOUNDATION_EXPORT void qn_lock_init(qn_lock_t* lock, int32_t type);

// Tears down the mutex of a set-up record and clears _lockInitialized; harmless
// twice and on NULL. The record's kind stays as it was.
QN_FOUNDATION_EXPORT void qn_lock_destroy(qn_lock_t* lock);

// Takes the lock; false on NULL, an unknown kind or a mutex error.
QN_FOUNDATION_EXPORT bool qn_lock_lock(qn_lock_t* lock);

// Takes the lock if it is free at once; false when busy, on NULL or on error.
QN_FOUNDATION_EXPORT bool qn_lock_trylock(qn_lock_t* lock);

// Releases a lock taken on the calling thread. NULL is ignored.
QN_FOUNDATION_EXPORT void qn_lock_unlock(qn_lock_t* lock);

#ifdef __cplusplus
}  // extern "C"
#endif
