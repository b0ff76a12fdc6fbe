/*
 * One atomic holds the count; the call that takes it to zero wakes the main run loop, if that was
 * asked for, and the threads in waitUntilIdle. A thread's own share of the count is its scope
 * depth, which a BlockedWaiter gives up for the length of a wait and the waiting thread takes back
 * when the waiter is destroyed.
 */
#include "platform/runtime/BackgroundActivity.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WorkerPool.h"

namespace platform {
namespace {

std::atomic<long> gOutstanding{0};
std::atomic<bool> gMainWaits{false};
std::atomic<int> gIdleWaiters{0};
std::mutex gIdleMutex;
std::condition_variable gIdleCv;

// Units of counted work the calling thread is running right now (nested when
// a block runs another queue's block inline).
thread_local int tWorkDepth = 0;

void reachedIdle() {
  if (gMainWaits.load()) RunLoop::main().wakeUp();
  if (gIdleWaiters.load() > 0) {
    std::lock_guard lock(gIdleMutex);
    gIdleCv.notify_all();
  }
}

}  // namespace

void BackgroundActivity::begin(long n) { gOutstanding.fetch_add(n); }

void BackgroundActivity::end(long n) {
  // fetch_sub returns the count from before: with 3 outstanding, end(3) gets 3 and reports idle,
  // while end(1) also gets 3 and does not.
  if (gOutstanding.fetch_sub(n) == n) reachedIdle();
}

long BackgroundActivity::outstanding() { return gOutstanding.load(); }

bool BackgroundActivity::waitUntilIdle(std::chrono::nanoseconds realTimeout) {
  // Announced before the count is tested: either the test sees zero, or the end() that reaches
  // zero sees this waiter and notifies under the mutex, so the wake-up cannot fall between test
  // and sleep.
  gIdleWaiters.fetch_add(1);
  std::unique_lock lock(gIdleMutex);
  bool idle = gIdleCv.wait_for(lock, realTimeout, [] { return gOutstanding.load() == 0; });
  gIdleWaiters.fetch_sub(1);
  return idle;
}

void BackgroundActivity::setMainWaitsForIdle(bool waits) { gMainWaits.store(waits); }

BackgroundActivity::WorkScope::WorkScope() { ++tWorkDepth; }

BackgroundActivity::WorkScope::~WorkScope() {
  --tWorkDepth;
  end();
}

void BackgroundActivity::BlockedWaiter::block() {
  if (blocked_) return;
  blocked_ = true;
  poolWorker_ = WorkerPool::isWorkerThread();
  if (poolWorker_) WorkerPool::shared().workerBlocked();
  units_ = tWorkDepth;
  if (units_ > 0) {
    tWorkDepth = 0;
    end(units_);
  }
}

void BackgroundActivity::BlockedWaiter::credit() {
  if (!blocked_ || credited_) return;
  credited_ = true;
  if (units_ > 0) begin(units_);
}

BackgroundActivity::BlockedWaiter::~BlockedWaiter() {
  if (!blocked_) return;
  if (!credited_ && units_ > 0) begin(units_);  // woke without a credit (timeout)
  tWorkDepth = units_;
  if (poolWorker_) WorkerPool::shared().workerUnblocked();
}

}  // namespace platform
