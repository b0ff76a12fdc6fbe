// Cost of taking and releasing each kind of qn_lock_t, against std::mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

#include "QNFoundation/Lock/QNLock.h"

namespace {

// glibc takes plain, non-atomic paths in pthread mutexes while a process has
// only ever had one thread. The system always runs several, so one thread is
// started (and joined) up front to measure the mutex as it is in use.
const bool kProcessIsMultiThreaded = [] {
  std::thread([] {}).join();
  return true;
}();

void BM_QNLockLockUnlock(benchmark::State& state) {
  qn_lock_t lock;
  qn_lock_init(&lock, static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    qn_lock_lock(&lock);
    benchmark::ClobberMemory();
    qn_lock_unlock(&lock);
  }
  qn_lock_destroy(&lock);
}
BENCHMARK(BM_QNLockLockUnlock)
    ->ArgName("kind")
    ->Arg(qn_lock_type_unfair)
    ->Arg(qn_lock_type_mutex)
    ->Arg(qn_lock_type_recursive);

void BM_QNLockTryLockUnlock(benchmark::State& state) {
  qn_lock_t lock;
  qn_lock_init(&lock, static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(qn_lock_trylock(&lock));
    qn_lock_unlock(&lock);
  }
  qn_lock_destroy(&lock);
}
BENCHMARK(BM_QNLockTryLockUnlock)
    ->ArgName("kind")
    ->Arg(qn_lock_type_unfair)
    ->Arg(qn_lock_type_mutex)
    ->Arg(qn_lock_type_recursive);

void BM_StdMutexLockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

// Contended: every benchmark thread takes the same lock for a tiny section.
qn_lock_t gSharedLocks[3];
std::mutex gSharedMutex;
long gSharedCounter = 0;

void BM_QNLockContended(benchmark::State& state) {
  qn_lock_t* lock = &gSharedLocks[state.range(0)];
  if (state.thread_index() == 0) qn_lock_init(lock, static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    qn_lock_lock(lock);
    ++gSharedCounter;
    qn_lock_unlock(lock);
  }
}
BENCHMARK(BM_QNLockContended)
    ->ArgName("kind")
    ->Arg(qn_lock_type_unfair)
    ->Arg(qn_lock_type_mutex)
    ->Arg(qn_lock_type_recursive)
    ->Threads(4)
    ->UseRealTime();

void BM_StdMutexContended(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(gSharedMutex);
    ++gSharedCounter;
  }
}
BENCHMARK(BM_StdMutexContended)->Threads(4)->UseRealTime();

}  // namespace
