#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"

#include <utility>

#include "platform/runtime/DispatchQueue.h"

namespace {

// Holds a qn_lock_t for one scope, if it could be taken.
class LockScope {
 public:
  explicit LockScope(qn_lock_t* lock) : lock_(lock), held_(qn_lock_lock(lock)) {}
  ~LockScope() {
    if (held_) qn_lock_unlock(lock_);
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  bool held() const { return held_; }

 private:
  qn_lock_t* lock_;
  bool held_;
};

// A job that completes before its executor returns would start the next job
// from inside its completion, nesting one stack level per job. Instead, the
// outermost performNextBlock of a queue on each thread keeps a frame here; a
// nested call on the same thread only asks that frame to look again once the
// executor has returned. Order, one-at-a-time and the starting thread stay the
// same; the stack stays flat however long the run of such jobs.
struct DriveFrame {
  const QNAsyncSequentialQueue* queue;
  bool again;
  DriveFrame* outer;
};
thread_local DriveFrame* tDriveFrames = nullptr;

DriveFrame* driveFrameFor(const QNAsyncSequentialQueue* queue) {
  for (DriveFrame* frame = tDriveFrames; frame != nullptr; frame = frame->outer) {
    if (frame->queue == queue) return frame;
  }
  return nullptr;
}

const QNAsyncSequentialQueue::JobExecutor& defaultExecutor() {
  static const QNAsyncSequentialQueue::JobExecutor executor =
      [](const std::shared_ptr<QNAsyncSequentialQueue>&, QNAsyncSequentialQueue::JobStart start) {
        if (start) start();
      };
  return executor;
}

// An executor that hands every start asynchronously to the dispatch queue that
// |queueFor| names at that moment.
template <auto queueFor>
QNAsyncSequentialQueue::JobExecutor asyncExecutor() {
  return
      [](const std::shared_ptr<QNAsyncSequentialQueue>&, QNAsyncSequentialQueue::JobStart start) {
        if (start) queueFor()->async(std::move(start));
      };
}

std::shared_ptr<platform::DispatchQueue> mainQueue() { return platform::DispatchQueue::main(); }
std::shared_ptr<platform::DispatchQueue> defaultGlobalQueue() {
  return platform::DispatchQueue::global(0);
}
std::shared_ptr<platform::DispatchQueue> interactiveGlobalQueue() {
  return platform::DispatchQueue::global(platform::kQosClassUserInteractive);
}

}  // namespace

QNAsyncSequentialQueue::QNAsyncSequentialQueue()
    : executeJob_(std::make_shared<const JobExecutor>(defaultExecutor())) {
  qn_lock_init(&queueLock_, qn_lock_type_recursive);
}

QNAsyncSequentialQueue::~QNAsyncSequentialQueue() { qn_lock_destroy(&queueLock_); }

std::shared_ptr<QNAsyncSequentialQueue> QNAsyncSequentialQueue::init() {
  return std::shared_ptr<QNAsyncSequentialQueue>(new QNAsyncSequentialQueue());
}

std::shared_ptr<QNAsyncSequentialQueue> QNAsyncSequentialQueue::initWithJobExecutor(
    JobExecutor executor) {
  auto queue = init();
  queue->setExecuteJob(std::move(executor));
  return queue;
}

QNAsyncSequentialQueue::JobExecutor QNAsyncSequentialQueue::mainThreadJobExecutor() {
  static const JobExecutor executor = asyncExecutor<mainQueue>();
  return executor;
}

QNAsyncSequentialQueue::JobExecutor
QNAsyncSequentialQueue::multiThreadedDefaultBackgroundJobExecutor() {
  static const JobExecutor executor = asyncExecutor<defaultGlobalQueue>();
  return executor;
}

QNAsyncSequentialQueue::JobExecutor
QNAsyncSequentialQueue::multiThreadedInteractiveBackgroundJobExecutor() {
  static const JobExecutor executor = asyncExecutor<interactiveGlobalQueue>();
  return executor;
}

std::shared_ptr<QNAsyncSequentialQueue> QNAsyncSequentialQueue::sharedSelf() {
  return std::static_pointer_cast<QNAsyncSequentialQueue>(shared_from_this());
}

QNAsyncSequentialQueue::JobExecutor QNAsyncSequentialQueue::executeJob() const {
  return *executeJob_.load();
}

void QNAsyncSequentialQueue::setExecuteJob(JobExecutor executor) {
  if (!executor) executor = defaultExecutor();
  executeJob_.store(std::make_shared<const JobExecutor>(std::move(executor)));
}

void QNAsyncSequentialQueue::addBlock(Job job) {
  if (job) {
    LockScope scope(&queueLock_);
    if (scope.held()) jobQueue_.push_back(std::move(job));
  }
  performNextBlock();
}

void QNAsyncSequentialQueue::addBlock(Job job, const platform::Value& coalesceIdentifier) {
  if (coalesceIdentifier.isNone()) {
    addBlock(std::move(job));
    return;
  }
  if (!job) return;
  Job replaced;  // released after the lock
  {
    LockScope scope(&queueLock_);
    if (scope.held()) {
      Job& stored = jobsByCoalesceIdentifier_[coalesceIdentifier];
      replaced = std::exchange(stored, std::move(job));
    }
  }
  // The turn holds the queue weakly so waiting turns do not keep it alive; while
  // a turn runs, its start callback holds the queue.
  std::weak_ptr<QNAsyncSequentialQueue> weakSelf = sharedSelf();
  addBlock([weakSelf, coalesceIdentifier](JobCompletion completion) {
    Job coalesced;
    if (auto self = weakSelf.lock()) coalesced = self->takeCoalescedJob(coalesceIdentifier);
    if (coalesced) {
      coalesced(std::move(completion));
    } else {
      completion();
    }
  });
}

QNAsyncSequentialQueue::Job QNAsyncSequentialQueue::takeCoalescedJob(
    const platform::Value& coalesceIdentifier) {
  LockScope scope(&queueLock_);
  if (!scope.held()) return nullptr;
  auto node = jobsByCoalesceIdentifier_.extract(coalesceIdentifier);
  return node.empty() ? nullptr : std::move(node.mapped());
}

void QNAsyncSequentialQueue::cancelQueuedBlocks() {
  std::deque<Job> dropped;  // released after the lock
  LockScope scope(&queueLock_);
  if (scope.held()) dropped.swap(jobQueue_);
}

void QNAsyncSequentialQueue::cancelQueuedBlocksForCoalesceIdentifier(
    const platform::Value& coalesceIdentifier) {
  Job dropped = takeCoalescedJob(coalesceIdentifier);
}

void QNAsyncSequentialQueue::performNextBlock() {
  if (DriveFrame* frame = driveFrameFor(this)) {
    frame->again = true;
    return;
  }
  // Keeps the queue alive across the executor call even if the job drops the
  // last outside reference.
  auto self = sharedSelf();
  DriveFrame frame{this, false, tDriveFrames};
  tDriveFrames = &frame;
  do {
    frame.again = false;
    if (!startNextBlock()) break;
  } while (frame.again);
  tDriveFrames = frame.outer;
}

bool QNAsyncSequentialQueue::startNextBlock() {
  Job job;
  {
    LockScope scope(&queueLock_);
    if (!scope.held() || jobQueueBusy_ || jobQueue_.empty()) return false;
    job = std::move(jobQueue_.front());
    jobQueue_.pop_front();
    jobQueueBusy_ = true;
  }
  auto self = sharedSelf();
  std::shared_ptr<const JobExecutor> executor = executeJob_.load();
  (*executor)(self, [self, job = std::move(job)] { job([self] { self->jobCompleted(); }); });
  return true;
}

void QNAsyncSequentialQueue::jobCompleted() {
  {
    LockScope scope(&queueLock_);
    if (scope.held()) jobQueueBusy_ = false;
  }
  performNextBlock();
}
