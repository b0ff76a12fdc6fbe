// A registry of asynchronous resources by identifier. Its resources are
// produced by the cache's own loader, on its load queue when retrieved
// asynchronously. While the cache is scheduled (from init until its maximum
// age is set to 0 or less, or it goes away), a timer on the load queue runs a
// clearing pass every maximum age: the objects of resources that nobody uses
// and that were last retrieved longer ago than the maximum age are dropped.
// A cache has at most one such cycle; setting a new positive age restarts it.
//
// Locks, always taken in this order: the class-wide lock of the scheduled
// caches, then a cache's lock (registry and age), then a resource's lock.
// The pending timer holds the cache weakly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNKit/Caching/QNAsyncResource.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"

namespace platform {
class DispatchQueue;
class DispatchTimerSource;
}  // namespace platform

// Makes the cache's new resources (the class of its resources).
using QNAsyncResourceFactory = std::function<std::shared_ptr<QNAsyncResource>()>;

class QN_KIT_EXPORT QNAsyncResourceCache : public platform::Object {
 public:
  // Empty, loading on the user-interactive global queue, making plain
  // QNAsyncResources, scheduled with a maximum age of 60 s.
  static std::shared_ptr<QNAsyncResourceCache> init();

  // The resource of `resourceID`, created (holding `object`, which may be
  // nil) when there is none yet; `object` is ignored for an existing one.
  // Null for a nil identifier or when the resource class makes nothing.
  std::shared_ptr<QNAsyncResource> resourceWithResourceID(
      const std::optional<std::string>& resourceID, platform::Value object);

  // The cache loader's object for `resource`; nil without a loader.
  platform::Value loadResource(const std::shared_ptr<QNAsyncResource>& resource,
                               const platform::Dictionary& attributes);

  // One clearing pass now.
  void clearCache();

  platform::TimeInterval unusedResourcesMaxAge() const;
  // Stores the age; a positive age schedules the cache (restarting its
  // clearing cycle), any other stops the cycle after its pending timer.
  void setUnusedResourcesMaxAge(platform::TimeInterval seconds);

  // Arms the cycle's next clearing one maximum age from now, in place of
  // any pending one. Does nothing while the age is 0 or less.
  void scheduleCacheClearing();

  // The class-wide set of scheduled caches (held by identity, not retained).
  static void addCache(const std::shared_ptr<QNAsyncResourceCache>& cache);
  static void removeCache(const std::shared_ptr<QNAsyncResourceCache>& cache);
  static bool isScheduledCache(const std::shared_ptr<QNAsyncResourceCache>& cache);
  // Queues one clearing pass of every scheduled cache on its load queue.
  static void cleanUpCaches();

  std::shared_ptr<platform::DispatchQueue> loadQueue() const;
  void setLoadQueue(std::shared_ptr<platform::DispatchQueue> queue);

  QNAsyncResourceLoader resourceLoader() const;
  void setResourceLoader(QNAsyncResourceLoader loader);

  // Whether a clearing pass also forgets the resources it released.
  bool purgeClearedResourceObjects() const;
  void setPurgeClearedResourceObjects(bool purge);

  QNAsyncResourceFactory asyncResourceClass() const;
  void setAsyncResourceClass(QNAsyncResourceFactory factory);

  QNAsyncResourceCache();
  ~QNAsyncResourceCache() override;

 protected:
  // The part of init that needs the cache to be owned: schedules it.
  void finishInit();

 private:
  std::weak_ptr<QNAsyncResourceCache> weakSelf();
  static void removeScheduled(const QNAsyncResourceCache* cache);
  static void clearingTimerFired(const std::weak_ptr<QNAsyncResourceCache>& weakCache);
  // Under the class lock.
  void runScheduledClearing();

  // Guards the properties below it only; nothing else is taken inside it.
  mutable std::mutex propertyLock_;
  std::shared_ptr<platform::DispatchQueue> loadQueue_;
  QNAsyncResourceLoader resourceLoader_;
  QNAsyncResourceFactory asyncResourceClass_;
  bool purgeClearedResourceObjects_ = false;
  std::shared_ptr<platform::DispatchTimerSource> clearingTimer_;

  mutable std::mutex concurrencyLock_;
  std::map<std::string, std::shared_ptr<QNAsyncResource>> resourceByID_;
  platform::TimeInterval unusedResourcesMaxAge_ = 0;
};
