// One object that is expensive to produce, kept behind an identifier and
// produced on demand by a loader callback. The object is loaded only while
// somebody has declared its use (useCount > 0); it can be dropped again, by
// its cache when nobody has used it for a while, and is loaded anew on the
// next retrieval.
//
// Locks: loadLock is held for a whole load, loader callbacks included, so
// a loader must not retrieve its own resource synchronously. The
// concurrency lock guards the object, the use count, the unavailable flag
// and the last access; it is never held while user code runs. A cache takes
// its own lock before a resource's, never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"

namespace platform {
class DispatchQueue;
}  // namespace platform

class QNAsyncResource;
class QNAsyncResourceCache;

// (resource, attributes) → the produced object, or nil when nothing could be
// produced.
using QNAsyncResourceLoader = std::function<platform::Value(
    const std::shared_ptr<QNAsyncResource>& resource, const platform::Dictionary& attributes)>;

// (resource, immediate, failed). `immediate` is true when the callback runs on
// the retrieving thread before the retrieval returns; otherwise it runs on the
// resource's load queue.
using QNAsyncResourceCompletion = std::function<void(
    const std::shared_ptr<QNAsyncResource>& resource, bool immediate, bool failed)>;

class QN_KIT_EXPORT QNAsyncResource : public platform::Object {
 public:
  static std::shared_ptr<QNAsyncResource> init();

  void increaseUseCount();
  // Stops at 0.
  void decreaseUseCount();
  std::uint64_t useCount() const;

  // Stamps the last access and answers the loaded object at once (the
  // completion, if any, is called with immediate and not failed). An
  // unavailable resource answers nil (and a completion hears immediate and
  // failed). Otherwise, with a completion, the load runs on loadQueue() and
  // the completion follows it there (failed when nothing was produced); nil
  // is answered at once. Without one, the load runs on the calling thread and
  // its object is answered.
  platform::Value getResourceWithAttributes(const platform::Dictionary& attributes,
                                            QNAsyncResourceCompletion completion);

  // Whether a load was attempted: false when the resource is unavailable or
  // nobody uses it. A load that produces nothing marks the resource
  // unavailable. Loads of one resource run one at a time.
  bool loadResourceWithAttributes(const platform::Dictionary& attributes);

  // Drops the loaded object. An unused resource also forgets its last access,
  // so clearing passes it over until it is retrieved again.
  void releaseResource();

  // The cache's load queue, or the user-interactive global queue for a
  // resource without a cache.
  std::shared_ptr<platform::DispatchQueue> loadQueue() const;

  // The owning cache; null for a standalone resource or once the cache is gone.
  std::shared_ptr<QNAsyncResourceCache> cache() const;

  std::optional<std::string> resourceID() const;
  void setResourceID(std::optional<std::string> resourceID);

  platform::Value resourceObject() const;
  void setResourceObject(platform::Value object);

  QNAsyncResourceLoader resourceLoader() const;
  void setResourceLoader(QNAsyncResourceLoader loader);

  // Set when a load produced nothing; later retrievals fail at once until it
  // is cleared here.
  bool resourceUnavailable() const;
  void setResourceUnavailable(bool unavailable);

  // Wall time of the last retrieval; 0 when never retrieved, or released
  // while unused.
  platform::AbsoluteTime lastAccess() const;

  QNAsyncResource() = default;

 private:
  friend class QNAsyncResourceCache;

  // Registration by a cache, before the resource is handed out.
  void attachToCache(std::weak_ptr<QNAsyncResourceCache> cache, std::string resourceID,
                     platform::Value object);
  // One clearing decision under one hold of the lock: releases the object
  // when the resource is unused and was last retrieved more than `maxAge`
  // before `now`. Answers whether it did; the object goes to `dropped`, for
  // the caller to let go of outside its own locks.
  bool releaseIfUnusedSince(platform::AbsoluteTime now, platform::TimeInterval maxAge,
                            platform::Value& dropped);
  // The load; `produced` receives what the loaders produced.
  bool load(const platform::Dictionary& attributes, platform::Value& produced);
  std::shared_ptr<QNAsyncResource> self();

  // Guards resourceID_ and resourceLoader_ only; nothing else is taken inside it.
  mutable std::mutex propertyLock_;
  std::optional<std::string> resourceID_;
  QNAsyncResourceLoader resourceLoader_;

  std::mutex loadLock_;

  mutable std::mutex concurrencyLock_;
  std::weak_ptr<QNAsyncResourceCache> cache_;
  platform::Value resourceObject_;
  std::uint64_t useCount_ = 0;
  bool resourceUnavailable_ = false;
  platform::AbsoluteTime lastAccess_ = 0;
};
