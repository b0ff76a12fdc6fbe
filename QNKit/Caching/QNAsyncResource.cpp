/*
 * Produces an object on demand, stores it and gives it up again once unused. A request is answered
 * at once from the stored object or a recorded failure; otherwise it loads, on a queue when there
 * is a completion and on the calling thread when not. Loading is refused while the use count is
 * zero, so users must raise the count first. concurrencyLock_ guards the object, failure flag,
 * count, access time and cache link, propertyLock_ the ID and loader, and loadLock_ admits one
 * loading thread at a time.
 */
#include "QNKit/Caching/QNAsyncResource.h"

#include <utility>

#include "QNKit/Caching/QNAsyncResourceCache.h"
#include "platform/runtime/DispatchQueue.h"

using platform::AbsoluteTime;
using platform::Clock;
using platform::Dictionary;
using platform::TimeInterval;
using platform::Value;

std::shared_ptr<QNAsyncResource> QNAsyncResource::init() {
  return std::make_shared<QNAsyncResource>();
}

std::shared_ptr<QNAsyncResource> QNAsyncResource::self() {
  return std::static_pointer_cast<QNAsyncResource>(weak_from_this().lock());
}

void QNAsyncResource::increaseUseCount() {
  std::lock_guard lock(concurrencyLock_);
  ++useCount_;
}

void QNAsyncResource::decreaseUseCount() {
  std::lock_guard lock(concurrencyLock_);
  // A surplus call leaves the count at zero; the count is unsigned, so going lower would wrap to a
  // huge value and make the resource look in use.
  if (useCount_ > 0) --useCount_;
}

std::uint64_t QNAsyncResource::useCount() const {
  std::lock_guard lock(concurrencyLock_);
  return useCount_;
}

Value QNAsyncResource::getResourceWithAttributes(const Dictionary& attributes,
                                                 QNAsyncResourceCompletion completion) {
  Value object;
  bool unavailable;
  {
    std::lock_guard lock(concurrencyLock_);
    object = resourceObject_;
    // The request itself counts as the access, whatever comes of it, so the age is measured from
    // here and not from the end of a load.
    lastAccess_ = Clock::now();
    unavailable = resourceUnavailable_;
  }
  std::shared_ptr<QNAsyncResource> me = self();
  if (object) {
    if (completion) completion(me, true, false);
    return object;
  }
  if (unavailable) {
    // The failure is known now; an asynchronous caller must still hear of it.
    if (completion) completion(me, true, true);
    return Value();
  }
  if (completion) {
    // The block holds me, which keeps the resource alive through the load. This needs a resource
    // owned by a shared_ptr, as init makes it; otherwise me is null.
    loadQueue()->async([me, attributes, completion = std::move(completion)] {
      Value produced;
      const bool attempted = me->load(attributes, produced);
      completion(me, false, !attempted || !produced);
    });
    return Value();
  }
  Value produced;
  load(attributes, produced);
  return produced;
}

bool QNAsyncResource::loadResourceWithAttributes(const Dictionary& attributes) {
  Value produced;
  return load(attributes, produced);
}

// The return value tells whether a load was attempted, not whether it succeeded: a loader that
// yields nothing gives true with an empty produced, and sets the flag that refuses later loads.
bool QNAsyncResource::load(const Dictionary& attributes, Value& produced) {
  {
    std::lock_guard lock(concurrencyLock_);
    if (resourceUnavailable_) return false;
  }
  std::lock_guard loading(loadLock_);
  std::shared_ptr<QNAsyncResourceCache> owner;
  {
    std::lock_guard lock(concurrencyLock_);
    // Only a resource somebody has declared in use is worth producing.
    if (useCount_ == 0) return false;
    // A strong reference, so the cache cannot go away before its loader is called below.
    owner = cache_.lock();
  }
  std::shared_ptr<QNAsyncResource> me = self();
  Value object;
  if (QNAsyncResourceLoader loader = resourceLoader()) object = loader(me, attributes);
  // A cached resource is produced by its cache's loader.
  if (owner) object = owner->loadResource(me, attributes);
  {
    std::lock_guard lock(concurrencyLock_);
    if (object) {
      resourceObject_ = object;
    } else {
      resourceUnavailable_ = true;
    }
  }
  produced = std::move(object);
  return true;
}

void QNAsyncResource::releaseResource() {
  Value dropped;  // destroyed after the lock is released
  std::lock_guard lock(concurrencyLock_);
  dropped = std::exchange(resourceObject_, Value());
  // Zero marks the resource as having no access to expire, so releaseIfUnusedSince passes over it
  // until the next request.
  if (useCount_ == 0) lastAccess_ = 0;
}

bool QNAsyncResource::releaseIfUnusedSince(AbsoluteTime now, TimeInterval maxAge, Value& dropped) {
  std::lock_guard lock(concurrencyLock_);
  // The age must exceed maxAge: with a limit of 60 seconds, an object last requested exactly 60
  // seconds ago stays and one from 61 seconds ago goes.
  if (useCount_ != 0 || lastAccess_ == 0 || !(now - lastAccess_ > maxAge)) return false;
  // Moved out to the caller, so the object's destructor does not run under this lock.
  dropped = std::exchange(resourceObject_, Value());
  lastAccess_ = 0;
  return true;
}

std::shared_ptr<platform::DispatchQueue> QNAsyncResource::loadQueue() const {
  if (std::shared_ptr<QNAsyncResourceCache> owner = cache()) {
    if (std::shared_ptr<platform::DispatchQueue> queue = owner->loadQueue()) return queue;
  }
  return platform::DispatchQueue::global(platform::kQosClassUserInteractive);
}

std::shared_ptr<QNAsyncResourceCache> QNAsyncResource::cache() const {
  std::lock_guard lock(concurrencyLock_);
  return cache_.lock();
}

void QNAsyncResource::attachToCache(std::weak_ptr<QNAsyncResourceCache> cache,
                                    std::string resourceID, Value object) {
  // Takes and frees propertyLock_ before the other lock is taken, so the two are not held
  // together.
  setResourceID(std::move(resourceID));
  std::lock_guard lock(concurrencyLock_);
  cache_ = std::move(cache);
  resourceObject_ = std::move(object);
}

std::optional<std::string> QNAsyncResource::resourceID() const {
  std::lock_guard lock(propertyLock_);
  return resourceID_;
}

void QNAsyncResource::setResourceID(std::optional<std::string> resourceID) {
  std::lock_guard lock(propertyLock_);
  resourceID_ = std::move(resourceID);
}

Value QNAsyncResource::resourceObject() const {
  std::lock_guard lock(concurrencyLock_);
  return resourceObject_;
}

// Leaves the failure flag alone; a stored object still wins, because requests look for it first.
void QNAsyncResource::setResourceObject(Value object) {
  std::lock_guard lock(concurrencyLock_);
  std::swap(resourceObject_, object);  // the old object goes after the lock
}

QNAsyncResourceLoader QNAsyncResource::resourceLoader() const {
  std::lock_guard lock(propertyLock_);
  return resourceLoader_;
}

void QNAsyncResource::setResourceLoader(QNAsyncResourceLoader loader) {
  std::lock_guard lock(propertyLock_);
  std::swap(resourceLoader_, loader);
}

bool QNAsyncResource::resourceUnavailable() const {
  std::lock_guard lock(concurrencyLock_);
  return resourceUnavailable_;
}

// Clearing the flag lets a failed resource be loaded again; setting it does not drop a stored
// object.
void QNAsyncResource::setResourceUnavailable(bool unavailable) {
  std::lock_guard lock(concurrencyLock_);
  resourceUnavailable_ = unavailable;
}

AbsoluteTime QNAsyncResource::lastAccess() const {
  std::lock_guard lock(concurrencyLock_);
  return lastAccess_;
}
