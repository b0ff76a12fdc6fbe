/*
 * Buffers a device's element values and wakes a run loop to have them collected. receiveValue
 * filters and stores a value, then signals the source; the source runs valuesAvailable, which
 * calls the owner's callback, and the owner drains with copyNextValue. Values are kept only after
 * both addElement and start, while scheduling is needed only for the callback. Run loop calls and
 * the callback happen outside the mutex.
 */
#include "platform/host/HIDQueue.h"

#include <utility>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {

HIDQueue::HIDQueue(Private, std::shared_ptr<HIDDevice> device, std::size_t depth)
    : device_(std::move(device)), depth_(depth) {}

HIDQueue::~HIDQueue() {
  if (source_) source_->invalidate();
}

std::shared_ptr<HIDQueue> HIDQueue::create(const std::shared_ptr<HIDDevice>& device,
                                           std::size_t depth) {
  if (!device || depth == 0) return nullptr;
  auto queue = std::make_shared<HIDQueue>(Private{}, device, depth);
  device->addQueue(queue);
  return queue;
}

void HIDQueue::addElement(const std::shared_ptr<HIDElement>& element) {
  // Cookies are matched per device, so the device must return this very object; another device's
  // element with an equal cookie is refused.
  if (!element || device_->elementWithCookie(element->cookie()) != element) return;
  std::lock_guard lock(mutex_);
  cookies_.insert(element->cookie());
}

bool HIDQueue::containsElement(const std::shared_ptr<HIDElement>& element) const {
  if (!element || device_->elementWithCookie(element->cookie()) != element) return false;
  std::lock_guard lock(mutex_);
  return cookies_.contains(element->cookie());
}

void HIDQueue::registerValueAvailableCallback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  // An empty function is stored as null, so valuesAvailable needs just one check before calling.
  callback_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
}

void HIDQueue::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode) {
  if (!loop) return;
  std::shared_ptr<RunLoopSource> source;
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    if (!source_) {
      // The queue owns the source, so a strong pointer captured here would form a cycle and keep
      // the queue alive.
      std::weak_ptr<HIDQueue> weak = std::static_pointer_cast<HIDQueue>(shared_from_this());
      source_ = RunLoopSource::create([weak] {
        if (auto self = weak.lock()) self->valuesAvailable();
      });
    }
    source = source_;
    waiting = !values_.empty();
  }
  loop->addSource(source, mode);
  // Values that arrived before there was a source signalled nobody, so they are announced now.
  if (waiting) source->signal();
}

void HIDQueue::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    // Moving leaves source_ null, so a later schedule call creates a fresh source instead of
    // reusing the invalidated one.
    source = std::move(source_);
  }
  if (loop && source) loop->removeSource(source, mode);
  if (source) source->invalidate();
}

void HIDQueue::start() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

void HIDQueue::stop() {
  std::lock_guard lock(mutex_);
  started_ = false;
}

std::shared_ptr<HIDValue> HIDQueue::copyNextValue() {
  std::lock_guard lock(mutex_);
  if (values_.empty()) return nullptr;
  std::shared_ptr<HIDValue> value = std::move(values_.front());
  values_.pop_front();
  return value;
}

std::size_t HIDQueue::count() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

void HIDQueue::receiveValue(const std::shared_ptr<HIDValue>& value) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || !cookies_.contains(value->element()->cookie())) return;
    // With depth 2, a third value is dropped and the two older ones stay.
    if (values_.size() >= depth_) return;  // a full queue drops what comes
    values_.push_back(value);
    source = source_;
  }
  if (source) source->signal();
}

void HIDQueue::valuesAvailable() {
  std::shared_ptr<std::function<void()>> callback;
  {
    std::lock_guard lock(mutex_);
    // The owner may have emptied the queue between the signal and this call.
    if (values_.empty()) return;
    // The shared copy keeps the function alive if the callback replaces itself while running, and
    // it can call back into the queue because the lock is released first.
    callback = callback_;
  }
  if (callback) (*callback)();
}

}  // namespace platform
