/*
 * Routes each block by the queue's kind: main-queue blocks go to the main run loop, concurrent
 * ones straight to the worker pool, and serial ones into items_, which a pool task drains in
 * order. For a serial queue active_ means somebody owns it, either a drain or a sync caller, and
 * the owner must clear the flag or pass it on. A sync caller that finds the queue taken lines up
 * in items_, gets its turn from runPoolTask(), runs its block on its own thread and ends with
 * releaseAfterSync(). mutex_ guards both fields and is not held while a block runs.
 */
#include "platform/runtime/DispatchQueue.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchScheduler.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"

namespace platform {
namespace {

// Blocks a serial queue runs before it gives its worker back to the pool.
constexpr int kDrainBatch = 64;

thread_local const DispatchQueue* tSerialQueue = nullptr;

// The serial queue (or none) the calling thread runs blocks of, while in scope.
class SerialQueueScope {
 public:
  // Keeping the outer value lets scopes nest: when a sync from serial queue A onto B ends, the
  // thread reports A again.
  explicit SerialQueueScope(const DispatchQueue* queue) : outer_(tSerialQueue) {
    tSerialQueue = queue;
  }
  ~SerialQueueScope() { tSerialQueue = outer_; }
  SerialQueueScope(const SerialQueueScope&) = delete;
  SerialQueueScope& operator=(const SerialQueueScope&) = delete;

 private:
  const DispatchQueue* outer_;
};

struct QosEntry {
  long qos;
  const char* label;
};
// The order matters: an entry's index is both its pool lane and its place in the array global()
// builds, and laneFor() falls back to index 2, the default class.
constexpr std::array<QosEntry, 5> kGlobalQueues{{
    {kQosClassBackground, "global-queue.background"},
    {kQosClassUtility, "global-queue.utility"},
    {kQosClassDefault, "global-queue.default"},
    {kQosClassUserInitiated, "global-queue.user-initiated"},
    {kQosClassUserInteractive, "global-queue.user-interactive"},
}};

int laneFor(long qos) {
  for (std::size_t i = 0; i < kGlobalQueues.size(); ++i) {
    if (kGlobalQueues[i].qos == qos) return static_cast<int>(i);
  }
  return 2;
}

// Whatever the input, the result is a class listed in kGlobalQueues, so laneFor() finds an exact
// match: 2 becomes 0x19, which is lane 3. Zero is both the unspecified class and the older default
// priority, so one case serves both.
long normalisedQos(long value) {
  switch (value) {
    case kQosClassUnspecified:
      return kQosClassDefault;
    case 2:
      return kQosClassUserInitiated;
    case -2:
      return kQosClassUtility;
    case -32768:
      return kQosClassBackground;
    case kQosClassBackground:
    case kQosClassUtility:
    case kQosClassDefault:
    case kQosClassUserInitiated:
    case kQosClassUserInteractive:
      return value;
    default:
      log(fmt::format("DispatchQueue::global: unknown quality of service {:#x}; using the default",
                      value));
      return kQosClassDefault;
  }
}

}  // namespace

// Lives on the stack of the thread blocked in sync(); items_ holds only a pointer to it. The
// queue's mutex_ guards granted.
struct DispatchQueue::SyncWaiter {
  std::condition_variable cv;
  bool granted = false;
  BackgroundActivity::BlockedWaiter blocked;
};

DispatchQueue::DispatchQueue(Private, Kind kind, std::string label, long qosClass)
    : kind_(kind), label_(std::move(label)), qos_(qosClass), lane_(laneFor(qosClass)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  static NoDestructor<std::shared_ptr<DispatchQueue>> queue(std::make_shared<DispatchQueue>(
      Private{}, Kind::Main, "main-queue", kQosClassUserInteractive));
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(long qosClass) {
  using GlobalQueues = std::array<std::shared_ptr<DispatchQueue>, kGlobalQueues.size()>;
  static NoDestructor<GlobalQueues> queues([] {
    GlobalQueues all;
    for (std::size_t i = 0; i < kGlobalQueues.size(); ++i) {
      all[i] = std::make_shared<DispatchQueue>(Private{}, Kind::Concurrent, kGlobalQueues[i].label,
                                               kGlobalQueues[i].qos);
    }
    return all;
  }());
  return (*queues)[static_cast<std::size_t>(laneFor(normalisedQos(qosClass)))];
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label, long qosClass) {
  return std::make_shared<DispatchQueue>(Private{}, Kind::Serial, std::move(label),
                                         normalisedQos(qosClass));
}

bool DispatchQueue::isCurrent() const {
  if (kind_ == Kind::Main) {
    const void* context = WorkerPool::currentContext();
    return isMainThread() && (context == nullptr || context == this);
  }
  return WorkerPool::isInContext(this);
}

void DispatchQueue::async(std::function<void()> block) {
  if (!block) return;
  switch (kind_) {
    case Kind::Main:
      RunLoop::main().performBlock(std::move(block));
      return;
    case Kind::Concurrent:
      BackgroundActivity::begin();
      WorkerPool::shared().submit(lane_, std::move(block), this, true);
      return;
    case Kind::Serial:
      break;
  }
  BackgroundActivity::begin();
  bool schedule;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(Item{std::move(block), nullptr});
    // Only the call that finds the queue idle submits a task; later ones just append. So the pool
    // has at most one drain per queue, which is what keeps the blocks serial.
    schedule = !active_;
    active_ = true;
  }
  if (schedule) WorkerPool::shared().submit(lane_, shared_from_this());
}

const DispatchQueue* DispatchQueue::currentSerialQueue() { return tSerialQueue; }

void DispatchQueue::runPoolTask() {
  WorkerPool::ContextScope context(this);
  SerialQueueScope serial(this);
  std::unique_lock lock(mutex_);
  // With 100 plain blocks queued, the first pass runs 64 and resubmits; the second runs 36, finds
  // items_ empty and clears active_. After exactly 64 the queue is resubmitted too, and the next
  // pass goes idle if nothing was added.
  for (int ran = 0; ran < kDrainBatch; ++ran) {
    if (items_.empty()) {
      active_ = false;
      return;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    if (item.waiter) {
      // A sync caller's turn: it runs its block and hands the queue back.
      item.waiter->granted = true;
      item.waiter->blocked.credit();
      item.waiter->cv.notify_one();
      return;
    }
    lock.unlock();
    {
      BackgroundActivity::WorkScope work;
      item.fn();
      // Destroys the captures while mutex_ is free. A captured object's destructor may call
      // async() on this queue, which would deadlock if it ran after the relock below.
      item.fn = nullptr;
    }
    lock.lock();
  }
  // Give other queues a turn; this queue stays active and goes to the back.
  lock.unlock();
  WorkerPool::shared().submit(lane_, shared_from_this());
}

void DispatchQueue::releaseAfterSync() {
  bool reschedule;
  {
    std::lock_guard lock(mutex_);
    // While items remain active_ stays true, so an async() that arrives before the new drain
    // starts only appends.
    reschedule = !items_.empty();
    active_ = reschedule;
  }
  if (reschedule) WorkerPool::shared().submit(lane_, shared_from_this());
}

void DispatchQueue::runInline(const std::function<void()>& block) {
  WorkerPool::ContextScope context(this);
  SerialQueueScope serial(kind_ == Kind::Serial ? this : nullptr);
  block();
}

void DispatchQueue::sync(std::function<void()> block) {
  if (!block) return;
  if (kind_ == Kind::Main) {
    if (isMainThread()) {
      log("DispatchQueue::sync: called on the main queue from the main thread, which would "
          "deadlock; running the block inline");
      runInline(block);
      return;
    }
    Thread::mainThread()->performBlock(std::move(block), true);
    return;
  }
  if (kind_ == Kind::Concurrent) {
    runInline(block);
    return;
  }
  if (WorkerPool::isInContext(this)) {
    log(
        fmt::format("DispatchQueue::sync: called on queue \"{}\" from a block of that queue, "
                    "which would deadlock; running the block inline",
                    label_));
    runInline(block);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    if (active_ || !items_.empty()) {
      SyncWaiter waiter;
      // Waiting in items_ keeps the order: blocks queued earlier run before the sync caller's.
      items_.push_back(Item{nullptr, &waiter});
      waiter.blocked.block();
      waiter.cv.wait(lock, [&] { return waiter.granted; });
    } else {
      active_ = true;
    }
  }
  runInline(block);
  releaseAfterSync();
}

void DispatchQueue::after(TimeInterval delaySeconds, std::function<void()> block) {
  if (!block) return;
  // Written this way round so that NaN, like zero and negative delays, queues the block at once.
  if (!(delaySeconds > 0)) {
    async(std::move(block));
    return;
  }
  DispatchScheduler::shared().schedule(
      Clock::awakeTime() + delaySeconds,
      [queue = shared_from_this(), block = std::move(block)]() mutable {
        queue->async(std::move(block));
      });
}

}  // namespace platform
