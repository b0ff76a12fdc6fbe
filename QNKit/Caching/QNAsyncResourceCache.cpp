/*
 * Hands out one shared resource per identifier and drops the objects of unused ones in clearing
 * passes driven by a timer that renews itself. Setting a positive age puts the cache in the
 * class-wide set and arms the timer; when it fires, the cache is cleared and the timer armed
 * again, provided the cache is still in the set. Membership, checked under the class lock, is thus
 * what keeps the cycle alive. Settings sit behind their own lock and are copied out before use.
 */
#include "QNKit/Caching/QNAsyncResourceCache.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchTimerSource.h"

using platform::AbsoluteTime;
using platform::Clock;
using platform::Dictionary;
using platform::DispatchQueue;
using platform::DispatchTimerSource;
using platform::TimeInterval;
using platform::Value;

namespace {

constexpr TimeInterval kDefaultUnusedResourcesMaxAge = 60;

// The class-wide set of scheduled caches, keyed by identity. A cache leaves
// it in its destructor, so a key never outlives its cache. The lock is
// recursive because letting go of a resource's object inside a clearing pass
// may end the last owner of another cache, whose destructor takes it again.
struct ScheduledCaches {
  std::recursive_mutex lock;
  std::unordered_map<const QNAsyncResourceCache*, std::weak_ptr<QNAsyncResourceCache>> caches;
};

ScheduledCaches& scheduledCaches() {
  // Never destroyed: caches may still go away during exit.
  static platform::NoDestructor<ScheduledCaches> instance;
  return *instance;
}

}  // namespace

// Two steps, because the weak reference to itself that scheduling needs exists only once a shared
// pointer owns the cache. Set from the constructor, the age would be stored but no timer armed.
std::shared_ptr<QNAsyncResourceCache> QNAsyncResourceCache::init() {
  auto cache = std::make_shared<QNAsyncResourceCache>();
  cache->finishInit();
  return cache;
}

QNAsyncResourceCache::QNAsyncResourceCache()
    : loadQueue_(DispatchQueue::global(platform::kQosClassUserInteractive)),
      asyncResourceClass_([] { return QNAsyncResource::init(); }) {}

// No weak reference to the cache can be locked any more at this point, so the set entry is erased
// by address. The timer is moved out under the lock and cancelled after it.
QNAsyncResourceCache::~QNAsyncResourceCache() {
  removeScheduled(this);
  std::shared_ptr<DispatchTimerSource> timer;
  {
    std::lock_guard lock(propertyLock_);
    timer = std::move(clearingTimer_);
  }
  if (timer) timer->cancel();
  // The resources hold this cache weakly: they see no cache from now on.
}

void QNAsyncResourceCache::finishInit() { setUnusedResourcesMaxAge(kDefaultUnusedResourcesMaxAge); }

std::weak_ptr<QNAsyncResourceCache> QNAsyncResourceCache::weakSelf() {
  return std::static_pointer_cast<QNAsyncResourceCache>(weak_from_this().lock());
}

// The lookup and the creation share one hold of the lock, so two threads asking for the same new
// identifier get the same resource. The factory therefore runs inside the lock and must not call
// back into this cache's registry or age.
std::shared_ptr<QNAsyncResource> QNAsyncResourceCache::resourceWithResourceID(
    const std::optional<std::string>& resourceID, Value object) {
  if (!resourceID) return nullptr;
  std::weak_ptr<QNAsyncResourceCache> owner = weakSelf();
  QNAsyncResourceFactory factory = asyncResourceClass();
  std::lock_guard lock(concurrencyLock_);
  if (auto it = resourceByID_.find(*resourceID); it != resourceByID_.end()) return it->second;
  std::shared_ptr<QNAsyncResource> resource = factory ? factory() : nullptr;
  if (!resource) return nullptr;
  resource->attachToCache(std::move(owner), *resourceID, std::move(object));
  resourceByID_.emplace(*resourceID, resource);
  return resource;
}

Value QNAsyncResourceCache::loadResource(const std::shared_ptr<QNAsyncResource>& resource,
                                         const Dictionary& attributes) {
  QNAsyncResourceLoader loader = resourceLoader();
  return loader ? loader(resource, attributes) : Value();
}

void QNAsyncResourceCache::clearCache() {
  const AbsoluteTime now = Clock::now();
  const bool purge = purgeClearedResourceObjects();
  // Let go of after the lock: objects and resources may end anything.
  std::vector<Value> dropped;
  std::vector<std::shared_ptr<QNAsyncResource>> purged;
  std::lock_guard lock(concurrencyLock_);
  for (auto it = resourceByID_.begin(); it != resourceByID_.end();) {
    Value object;
    // With a maximum age of 60 and now at 1000, an unused resource last retrieved at 930 is 70 old
    // and released, while one retrieved at 950 is 50 old and stays.
    if (it->second->releaseIfUnusedSince(now, unusedResourcesMaxAge_, object)) {
      dropped.push_back(std::move(object));
      if (purge) {
        purged.push_back(std::move(it->second));
        it = resourceByID_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

TimeInterval QNAsyncResourceCache::unusedResourcesMaxAge() const {
  std::lock_guard lock(concurrencyLock_);
  return unusedResourcesMaxAge_;
}

// The age is stored first because scheduling reads it back. The cache's lock is released before
// the class lock is taken, which keeps the lock order.
void QNAsyncResourceCache::setUnusedResourcesMaxAge(TimeInterval seconds) {
  {
    std::lock_guard lock(concurrencyLock_);
    unusedResourcesMaxAge_ = seconds;
  }
  std::shared_ptr<QNAsyncResourceCache> me = weakSelf().lock();
  if (!me) return;
  if (seconds > 0) {
    addCache(me);
  } else {
    removeCache(me);
  }
}

void QNAsyncResourceCache::scheduleCacheClearing() {
  const TimeInterval age = unusedResourcesMaxAge();
  if (!(age > 0)) return;
  std::shared_ptr<DispatchTimerSource> timer = DispatchTimerSource::create(loadQueue());
  if (!timer) return;
  timer->setEventHandler([weakCache = weakSelf()] { clearingTimerFired(weakCache); });
  timer->setTimer(age, 0, 0);
  std::shared_ptr<DispatchTimerSource> previous;
  {
    std::lock_guard lock(propertyLock_);
    // The exchange under the lock gives each caller a different predecessor to cancel, so
    // concurrent calls leave one timer standing.
    previous = std::exchange(clearingTimer_, timer);
  }
  // One cycle per cache: the new timer replaces the pending one.
  if (previous) previous->cancel();
  timer->resume();
}

void QNAsyncResourceCache::clearingTimerFired(
    const std::weak_ptr<QNAsyncResourceCache>& weakCache) {
  // Held until after the class lock is released: its destructor takes it.
  std::shared_ptr<QNAsyncResourceCache> cache = weakCache.lock();
  if (!cache) return;
  ScheduledCaches& scheduled = scheduledCaches();
  std::lock_guard lock(scheduled.lock);
  // A cache removed after its timer was armed fails this test: no pass runs and no new timer is
  // armed. The class lock is held through the pass, so a removal from another thread waits for it
  // to end.
  if (scheduled.caches.contains(cache.get())) cache->runScheduledClearing();
}

void QNAsyncResourceCache::runScheduledClearing() {
  if (!(unusedResourcesMaxAge() > 0)) return;
  clearCache();
  // Asked again, since objects let go of during the pass may have removed this cache on the same
  // thread through the recursive lock. The next age is counted from here, after the pass.
  if (scheduledCaches().caches.contains(this)) scheduleCacheClearing();
}

void QNAsyncResourceCache::addCache(const std::shared_ptr<QNAsyncResourceCache>& cache) {
  if (!cache) return;
  {
    ScheduledCaches& scheduled = scheduledCaches();
    std::lock_guard lock(scheduled.lock);
    scheduled.caches.insert_or_assign(cache.get(), cache);
  }
  cache->scheduleCacheClearing();
}

void QNAsyncResourceCache::removeCache(const std::shared_ptr<QNAsyncResourceCache>& cache) {
  if (cache) removeScheduled(cache.get());
}

void QNAsyncResourceCache::removeScheduled(const QNAsyncResourceCache* cache) {
  ScheduledCaches& scheduled = scheduledCaches();
  std::lock_guard lock(scheduled.lock);
  scheduled.caches.erase(cache);
}

bool QNAsyncResourceCache::isScheduledCache(const std::shared_ptr<QNAsyncResourceCache>& cache) {
  if (!cache) return false;
  ScheduledCaches& scheduled = scheduledCaches();
  std::lock_guard lock(scheduled.lock);
  return scheduled.caches.contains(cache.get());
}

void QNAsyncResourceCache::cleanUpCaches() {
  // Owners taken under the class lock are let go of after it.
  std::vector<std::shared_ptr<QNAsyncResourceCache>> caches;
  ScheduledCaches& scheduled = scheduledCaches();
  {
    std::lock_guard lock(scheduled.lock);
    for (const auto& [identity, weakCache] : scheduled.caches) {
      if (std::shared_ptr<QNAsyncResourceCache> cache = weakCache.lock()) caches.push_back(cache);
    }
  }
  for (const std::shared_ptr<QNAsyncResourceCache>& cache : caches) {
    std::shared_ptr<DispatchQueue> queue = cache->loadQueue();
    if (!queue) continue;
    // The block runs later, so it locks the cache again and repeats the membership test; a cache
    // removed or gone in the meantime is passed over.
    queue->async([weakCache = std::weak_ptr<QNAsyncResourceCache>(cache)] {
      std::shared_ptr<QNAsyncResourceCache> cache = weakCache.lock();
      if (!cache) return;
      ScheduledCaches& scheduled = scheduledCaches();
      std::lock_guard lock(scheduled.lock);
      if (scheduled.caches.contains(cache.get())) cache->clearCache();
    });
  }
}

std::shared_ptr<DispatchQueue> QNAsyncResourceCache::loadQueue() const {
  std::lock_guard lock(propertyLock_);
  return loadQueue_;
}

// A timer already pending stays on the old queue; the next one armed uses the new queue.
void QNAsyncResourceCache::setLoadQueue(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(propertyLock_);
  std::swap(loadQueue_, queue);
}

QNAsyncResourceLoader QNAsyncResourceCache::resourceLoader() const {
  std::lock_guard lock(propertyLock_);
  return resourceLoader_;
}

void QNAsyncResourceCache::setResourceLoader(QNAsyncResourceLoader loader) {
  std::lock_guard lock(propertyLock_);
  // After the swap the parameter holds the old loader, so whatever it captured is destroyed after
  // the lock is released.
  std::swap(resourceLoader_, loader);
}

bool QNAsyncResourceCache::purgeClearedResourceObjects() const {
  std::lock_guard lock(propertyLock_);
  return purgeClearedResourceObjects_;
}

void QNAsyncResourceCache::setPurgeClearedResourceObjects(bool purge) {
  std::lock_guard lock(propertyLock_);
  purgeClearedResourceObjects_ = purge;
}

QNAsyncResourceFactory QNAsyncResourceCache::asyncResourceClass() const {
  std::lock_guard lock(propertyLock_);
  return asyncResourceClass_;
}

void QNAsyncResourceCache::setAsyncResourceClass(QNAsyncResourceFactory factory) {
  std::lock_guard lock(propertyLock_);
  std::swap(asyncResourceClass_, factory);
}
