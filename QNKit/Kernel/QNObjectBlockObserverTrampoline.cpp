/*
 * Carries a single key-value observation from registration to removal and passes its changes to a
 * stored callback. Creation only stores the arguments; addObserverBlock then registers the object
 * as observer with its own address as context, and observeValueForKeyPath checks that address
 * before it runs the callback. Adding and removing hold one lock across both the registration call
 * and the change of isObserving_, so the two stay in step.
 */
#include "QNKit/Kernel/QNObjectBlockObserverTrampoline.h"

#include <utility>

std::shared_ptr<platform::DispatchQueue> QNObjectBlockObserverTrampoline::syncQueue() {
  static const std::shared_ptr<platform::DispatchQueue> queue =
      platform::DispatchQueue::createSerial("com.quenlark.qnobjectblockobserverqueue");
  return queue;
}

QNObjectBlockObserverTrampoline::QNObjectBlockObserverTrampoline(
    Private, const std::shared_ptr<platform::Object>& observedObject, const void* owner,
    std::string keyPath, std::uint64_t options, QNObjectBlockObserverBlock block)
    : observedObject_(observedObject),
      owner_(owner),
      options_(options),
      keyPath_(std::move(keyPath)),
      block_(std::move(block)),
      observerAddedRemovedLock_{} {
  qn_lock_init(&observerAddedRemovedLock_, qn_lock_type_unfair);
}

std::shared_ptr<QNObjectBlockObserverTrampoline> QNObjectBlockObserverTrampoline::initWithObject(
    const std::shared_ptr<platform::Object>& observedObject, const void* owner, std::string keyPath,
    std::uint64_t options, QNObjectBlockObserverBlock block) {
  return std::make_shared<QNObjectBlockObserverTrampoline>(
      Private{}, observedObject, owner, std::move(keyPath), options, std::move(block));
}

QNObjectBlockObserverTrampoline::~QNObjectBlockObserverTrampoline() {
  // Must run before the lock is destroyed, because it takes that lock.
  removeObserverBlock();
  qn_lock_destroy(&observerAddedRemovedLock_);
}

void QNObjectBlockObserverTrampoline::addObserverBlock() {
  qn_lock_lock(&observerAddedRemovedLock_);
  if (!isObserving_) {
    std::shared_ptr<platform::Object> observed = observedObject_.lock();
    // Yields null unless a shared_ptr owns this object; nothing is then registered and
    // isObserving_ stays false, so a later call can try again.
    std::shared_ptr<platform::Object> self = weak_from_this().lock();
    if (observed && self) {
      auto observer = std::static_pointer_cast<QNObjectBlockObserverTrampoline>(self);
      platform::KeyValueObserving::addObserver(observed, observer, keyPath_, options_, this);
      isObserving_ = true;
    }
  }
  qn_lock_unlock(&observerAddedRemovedLock_);
}

void QNObjectBlockObserverTrampoline::removeObserverBlock() {
  qn_lock_lock(&observerAddedRemovedLock_);
  if (isObserving_) {
    // An observed object that has gone took its registrations with it.
    if (std::shared_ptr<platform::Object> observed = observedObject_.lock()) {
      // The raw pointer also works when the destructor calls, at which point weak_from_this() can
      // no longer be locked.
      platform::KeyValueObserving::removeObserver(*observed, this, keyPath_, this);
    }
    // Cleared even when the observed object has gone, so the destructor's call finds nothing left
    // to do.
    isObserving_ = false;
  }
  qn_lock_unlock(&observerAddedRemovedLock_);
}

void QNObjectBlockObserverTrampoline::observeValueForKeyPath(
    const std::string& keyPath, const std::shared_ptr<platform::Object>& object,
    const platform::KeyValueChange& change, const void* context) {
  if (context != this) return;
  if (block_) block_(object, keyPath, change, owner_);
}
