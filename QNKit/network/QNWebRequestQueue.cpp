/*
 * Keeps web requests in a single line by passing a slot along. enqueue and the finish step both
 * end in _executeNextRequest, which moves the front pending item into the slot, or does nothing
 * while the slot is taken. The item's block receives a done callback that frees the slot and asks
 * for the next item. With a target queue, the item holds the slot here while a forwarding item
 * waits in the target's line, and one done call then frees both.
 */
#include "QNKit/network/QNWebRequestQueue.h"

#include <mutex>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

std::shared_ptr<QNWebRequestQueue> QNWebRequestQueue::mainQueue() {
  static platform::NoDestructor<std::shared_ptr<QNWebRequestQueue>> queue(create());
  return *queue;
}

std::shared_ptr<QNWebRequestQueue> QNWebRequestQueue::create() {
  // Must be owned by a shared_ptr: finishStepFor and _executeNextRequest call shared_from_this().
  return std::make_shared<QNWebRequestQueue>(Private{});
}

QNWebRequestQueue::QNWebRequestQueue(Private)
    : scheduleBlockHandler_([](std::function<void()> start) {
        platform::DispatchQueue::main()->async(std::move(start));
      }) {}

void QNWebRequestQueue::enqueueItem(Item item, bool exemptFromCoalescence) {
  if (!item) return;
  auto queued = std::make_shared<QNWebRequestQueueItem>();
  queued->block = std::move(item);
  queued->exemptFromCoalescence = exemptFromCoalescence;
  enqueue(std::move(queued));
}

void QNWebRequestQueue::enqueue(std::shared_ptr<QNWebRequestQueueItem> item) {
  {
    Lock lock(monitor());
    // Flushing before the push lets the new item survive its own coalescing: with A and an exempt
    // B pending, adding C leaves B, C.
    if (coalesceStrategy_ == 1) flushIncludingExemptFromCoalescence(false);
    queueItems_.push_back(std::move(item));
  }
  _executeNextRequest();
}

void QNWebRequestQueue::flushIncludingExemptFromCoalescence(bool includingExempt) {
  Lock lock(monitor());
  if (includingExempt) {
    queueItems_.clear();
  } else {
    std::erase_if(queueItems_, [](const auto& item) { return !_isExemptFromCoalescence(item); });
  }
}

bool QNWebRequestQueue::_isExemptFromCoalescence(
    const std::shared_ptr<QNWebRequestQueueItem>& item) {
  return item && item->exemptFromCoalescence;
}

QNWebRequestQueue::DoneCallback QNWebRequestQueue::finishStepFor(
    const std::shared_ptr<QNWebRequestQueueItem>& item) {
  std::weak_ptr<QNWebRequestQueue> weak =
      std::static_pointer_cast<QNWebRequestQueue>(shared_from_this());
  auto finished = std::make_shared<std::once_flag>();
  // Holds the queue weakly, so a request that keeps its done callback doesn't keep the queue
  // alive. The once flag makes repeated calls harmless, which the failure paths below rely on.
  return [weak, item, finished] {
    std::call_once(*finished, [&] {
      auto queue = weak.lock();
      if (!queue) return;
      {
        Lock lock(queue->monitor());
        if (queue->currentItem_ != item) return;
        queue->currentItem_.reset();
        queue->currentRequest_.reset();
      }
      queue->_executeNextRequest();
    });
  };
}

void QNWebRequestQueue::_executeNextRequest() {
  Lock lock(monitor());
  if (currentItem_ || queueItems_.empty()) return;
  auto item = queueItems_.front();
  queueItems_.erase(queueItems_.begin());
  // The slot is taken before the start is scheduled, so an enqueue in between finds it occupied.
  currentItem_ = item;
  DoneCallback finish = finishStepFor(item);
  auto self = std::static_pointer_cast<QNWebRequestQueue>(shared_from_this());

  if (auto target = targetQueue_) {
    // The target runs a forwarding item in its line; the request it answers
    // is this queue's current request too.
    auto forward = std::make_shared<QNWebRequestQueueItem>();
    // A coalescing target would otherwise drop this item while it waits, and the slot here, which
    // is freed through finish, would stay taken.
    forward->exemptFromCoalescence = true;
    forward->onStartFailure = finish;
    std::weak_ptr<QNWebRequestQueue> weak = self;
    forward->block = [weak, item,
                      finish](DoneCallback targetDone) -> std::shared_ptr<QNWebRequest> {
      auto self = weak.lock();
      if (!self) return nullptr;
      Lock forwardLock(self->monitor());
      // finish goes first, so this queue's next item joins the end of the target's line before the
      // target picks its next one.
      auto request = item->block([finish, targetDone] {
        finish();
        targetDone();
      });
      self->currentRequest_ = request;
      if (!request) finish();
      return request;
    };
    target->enqueue(std::move(forward));
    return;
  }

  auto start = [self, item, finish] {
    Lock startLock(self->monitor());
    // A start that comes after its item has finished must not run the block again.
    if (self->currentItem_ != item) return;
    auto request = item->block(finish);
    self->currentRequest_ = request;
    if (!request || !request->startRequestInRunLoopMode(platform::kRunLoopCommonModes)) {
      // Frees the forwarding queue first, in the same order as the combined done callback above.
      if (item->onStartFailure) item->onStartFailure();
      finish();
    }
  };
  if (scheduleBlockHandler_) {
    scheduleBlockHandler_(std::move(start));
  } else {
    // Runs with the monitor already held; start can lock it again because the mutex is recursive.
    start();
  }
}

std::vector<std::shared_ptr<QNWebRequestQueueItem>> QNWebRequestQueue::queueItems() const {
  Lock lock(monitor());
  return queueItems_;
}

std::shared_ptr<QNWebRequestQueueItem> QNWebRequestQueue::currentItem() const {
  Lock lock(monitor());
  return currentItem_;
}

std::shared_ptr<QNWebRequest> QNWebRequestQueue::currentRequest() const {
  Lock lock(monitor());
  return currentRequest_;
}

unsigned QNWebRequestQueue::coalesceStrategy() const {
  Lock lock(monitor());
  return coalesceStrategy_;
}

void QNWebRequestQueue::setCoalesceStrategy(unsigned strategy) {
  Lock lock(monitor());
  // Takes effect at the next enqueue; items already pending stay.
  coalesceStrategy_ = strategy;
}

QNWebRequestQueue::ScheduleBlockHandler QNWebRequestQueue::scheduleBlockHandler() const {
  Lock lock(monitor());
  return scheduleBlockHandler_;
}

void QNWebRequestQueue::setScheduleBlockHandler(ScheduleBlockHandler handler) {
  Lock lock(monitor());
  scheduleBlockHandler_ = std::move(handler);
}

std::shared_ptr<QNWebRequestQueue> QNWebRequestQueue::targetQueue() const {
  Lock lock(monitor());
  return targetQueue_;
}

void QNWebRequestQueue::setTargetQueue(std::shared_ptr<QNWebRequestQueue> target) {
  Lock lock(monitor());
  targetQueue_ = std::move(target);
}
