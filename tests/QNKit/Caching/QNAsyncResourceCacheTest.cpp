/*
 * Checks a cache that registers resources by identifier, gives them its loader and load queue, and
 * drops the objects of unused resources that have passed a maximum age. Each test builds its own
 * cache and moves time in one of two ways: by advancing the clock and calling clearCache itself,
 * or by running the main loop so that the cache's repeating timer fires. Ages count from the last
 * retrieval, so a test has to touch a resource before that resource can expire. Use counts matter
 * twice: a resource in use is spared by clearing, and a resource not in use loads nothing.
 */
#include "QNKit/Caching/QNAsyncResourceCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/Caching/CachingFixtures.h"

namespace {

using caching_fixtures::CompletionLog;
using platform::Clock;
using platform::Dictionary;
using platform::DispatchQueue;
using platform::Value;
using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;

// A retrieval that only stamps the access time (the object is there).
void touch(const std::shared_ptr<QNAsyncResource>& resource) {
  resource->getResourceWithAttributes({}, nullptr);
}

// Reads the object directly instead of retrieving it, because a retrieval would stamp the access
// time and change the very age being tested.
bool loaded(const std::shared_ptr<QNAsyncResource>& resource) {
  return bool(resource->resourceObject());
}

TEST(QNAsyncResourceCacheTest, NewCacheHasTheDefaultsAndIsScheduled) {
  auto cache = QNAsyncResourceCache::init();
  EXPECT_EQ(cache->unusedResourcesMaxAge(), 60);
  EXPECT_TRUE(QNAsyncResourceCache::isScheduledCache(cache));
  // The same queue a standalone resource reports, so a resource whose cache has gone falls back to
  // an equal default.
  EXPECT_EQ(cache->loadQueue(), DispatchQueue::global(0x21));
  EXPECT_FALSE(cache->purgeClearedResourceObjects());
  EXPECT_FALSE(cache->resourceLoader());
  auto resource = cache->resourceWithResourceID("a", nullptr);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->className(), "QNAsyncResource");
}

// The object passed in counts only when the identifier is first registered. A later call with the
// same identifier answers the existing resource and drops its argument, and a missing identifier
// gives null even when an object comes with it.
TEST(QNAsyncResourceCacheTest, ResourcesAreRegisteredOncePerIdentifier) {
  auto cache = QNAsyncResourceCache::init();
  auto first = cache->resourceWithResourceID("photo", Value("original"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->cache(), cache);
  EXPECT_EQ(first->resourceID(), "photo");
  EXPECT_EQ(first->resourceObject(), Value("original"));
  EXPECT_EQ(first->loadQueue(), cache->loadQueue());

  auto second = cache->resourceWithResourceID("photo", Value("ignored"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->resourceObject(), Value("original"));
  EXPECT_NE(cache->resourceWithResourceID("other", nullptr), first);
  EXPECT_EQ(cache->resourceWithResourceID(std::nullopt, Value("x")), nullptr);
}

TEST(QNAsyncResourceCacheTest, ResourceClassMakesTheNewResources) {
  class Tagged : public QNAsyncResource {};
  auto cache = QNAsyncResourceCache::init();
  // The class is a factory closure that makes the resource for an identifier not yet registered.
  // With a null factory such a request answers null.
  cache->setAsyncResourceClass([] { return std::make_shared<Tagged>(); });
  EXPECT_NE(std::dynamic_pointer_cast<Tagged>(cache->resourceWithResourceID("t", nullptr)),
            nullptr);
  cache->setAsyncResourceClass(nullptr);
  EXPECT_EQ(cache->resourceWithResourceID("none", nullptr), nullptr);
}

TEST(QNAsyncResourceCacheTest, CachedResourcesAreProducedByTheCacheLoader) {
  auto cache = QNAsyncResourceCache::init();
  auto resource = cache->resourceWithResourceID("r", nullptr);
  // Without a user the retrieval would fail before reaching any loader, and the test could not
  // tell which loader was chosen.
  resource->increaseUseCount();
  resource->setResourceLoader(
      [](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) { return Value("own"); });
  const QNAsyncResource* asked = nullptr;
  cache->setResourceLoader([&](const std::shared_ptr<QNAsyncResource>& r, const Dictionary& a) {
    asked = r.get();
    return Value("from cache " + a.at(Value("k")).asString());
  });

  // Both loaders are set and the cache's must win. The attribute k = v has to reach it unchanged
  // to give "from cache v"; the resource's own loader would have answered "own".
  EXPECT_EQ(resource->getResourceWithAttributes({{Value("k"), Value("v")}}, nullptr),
            Value("from cache v"));
  EXPECT_EQ(asked, resource.get());

  // Without a cache loader nothing is produced, whatever the resource's own.
  cache->setResourceLoader(nullptr);
  auto other = cache->resourceWithResourceID("other", nullptr);
  other->increaseUseCount();
  other->setResourceLoader(
      [](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) { return Value("own"); });
  EXPECT_FALSE(other->getResourceWithAttributes({}, nullptr));
  // Having no cache loader ends like a loader that answers nothing: the resource is marked
  // unavailable, although its own loader could have produced an object.
  EXPECT_TRUE(other->resourceUnavailable());
}

TEST(QNAsyncResourceCacheTest, AsynchronousLoadsRunOnTheCacheQueue) {
  auto cache = QNAsyncResourceCache::init();
  auto queue = DispatchQueue::createSerial("test.cache-loads");
  cache->setLoadQueue(queue);
  bool loaderOnQueue = false;
  cache->setResourceLoader([&](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) {
    // Recorded inside the loader, since only there can the queue tell whether it is the one
    // running the load.
    loaderOnQueue = queue->isCurrent();
    return Value("x");
  });
  auto resource = cache->resourceWithResourceID("r", nullptr);
  resource->increaseUseCount();
  EXPECT_EQ(resource->loadQueue(), queue);

  CompletionLog log;
  resource->getResourceWithAttributes({}, log.callback());
  runMainUntilIdle();
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].failed);
  EXPECT_TRUE(loaderOnQueue);
}

// The age comparison is strict: with a maximum of 60, an object 61 s old goes and one exactly 60 s
// old stays. A resource never retrieved has a last access of 0, which means "no access" and not a
// very old one, so it stays even after 1000 s.
TEST(QNAsyncResourceCacheTest, ClearingReleasesOnlyUnusedResourcesOlderThanTheMaximumAge) {
  struct Case {
    std::string name;
    bool retrieved;
    std::uint64_t users;
    double ageAtClearing;
    bool released;
  };
  const std::vector<Case> cases = {
      {"unused, older than the maximum age", true, 0, 61, true},
      {"unused, exactly the maximum age", true, 0, 60, false},
      {"unused, younger", true, 0, 30, false},
      {"in use, older", true, 1, 61, false},
      {"never retrieved", false, 0, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = QNAsyncResourceCache::init();
    // Passes only when asked for.
    QNAsyncResourceCache::removeCache(cache);
    auto resource = cache->resourceWithResourceID("r", Value("object"));
    for (std::uint64_t i = 0; i < c.users; ++i) resource->increaseUseCount();
    if (c.retrieved) touch(resource);

    Clock::advance(c.ageAtClearing);
    cache->clearCache();
    EXPECT_EQ(loaded(resource), !c.released);
    if (c.released) {
      EXPECT_EQ(resource->lastAccess(), 0);
    }
    // Purging is off by default, so clearing drops the object but keeps the registration, and the
    // identifier still leads to the same resource.
    EXPECT_EQ(cache->resourceWithResourceID("r", nullptr), resource);  // not purged
  }
}

TEST(QNAsyncResourceCacheTest, PurgingForgetsReleasedResources) {
  auto cache = QNAsyncResourceCache::init();
  QNAsyncResourceCache::removeCache(cache);
  cache->setPurgeClearedResourceObjects(true);
  auto old = cache->resourceWithResourceID("old", Value("o"));
  auto inUse = cache->resourceWithResourceID("in use", Value("u"));
  inUse->increaseUseCount();
  touch(old);
  touch(inUse);

  Clock::advance(61);
  cache->clearCache();
  EXPECT_FALSE(loaded(old));
  auto again = cache->resourceWithResourceID("old", Value("fresh"));
  // The test still holds the old resource, so its address cannot be reused and the two pointers
  // differ only if a new resource was really made.
  EXPECT_NE(again, old);
  EXPECT_EQ(again->resourceObject(), Value("fresh"));
  EXPECT_EQ(cache->resourceWithResourceID("in use", nullptr), inUse);
}

// Passes come at 60 s and 120 s. At the first the two unused resources are 60 s and 59 s old, and
// neither exceeds the limit; at the second they are 120 s and 119 s old and both are released.
TEST(QNAsyncResourceCacheTest, ScheduledClearingReleasesBetweenOneAndTwoAgesAfterTheLastAccess) {
  auto cache = QNAsyncResourceCache::init();  // its cycle runs every 60 s from now
  auto atStart = cache->resourceWithResourceID("at start", Value("a"));
  auto aLittleLater = cache->resourceWithResourceID("a little later", Value("b"));
  auto inUse = cache->resourceWithResourceID("in use", Value("c"));
  inUse->increaseUseCount();
  touch(atStart);
  touch(inUse);
  runMainFor(1);
  touch(aLittleLater);

  runMainFor(59.5);              // just past the first pass
  EXPECT_TRUE(loaded(atStart));  // exactly 60 s old at the pass
  EXPECT_TRUE(loaded(aLittleLater));
  runMainFor(60);  // past the second
  EXPECT_FALSE(loaded(atStart));
  EXPECT_FALSE(loaded(aLittleLater));
  // Ten more passes go by, and the use count alone keeps this object although its last access is
  // long past.
  runMainFor(600);
  EXPECT_TRUE(loaded(inUse));
}

TEST(QNAsyncResourceCacheTest, AgeOfZeroEndsTheCycleAndAPositiveAgeStartsItAgain) {
  auto cache = QNAsyncResourceCache::init();
  auto resource = cache->resourceWithResourceID("r", Value("object"));
  touch(resource);
  cache->setUnusedResourcesMaxAge(0);
  EXPECT_FALSE(QNAsyncResourceCache::isScheduledCache(cache));
  runMainFor(300);  // the pending timer fires and does nothing
  EXPECT_TRUE(loaded(resource));

  cache->setUnusedResourcesMaxAge(30);
  EXPECT_TRUE(QNAsyncResourceCache::isScheduledCache(cache));
  // Stamped again because the 300 s above would already make the resource too old for the new
  // limit of 30 s.
  touch(resource);
  runMainFor(45);  // the pass at 30 s finds it exactly 30 s old
  EXPECT_TRUE(loaded(resource));
  // Now 65 s after the restart: the pass at 60 s found the resource 60 s old and released it.
  runMainFor(20);
  EXPECT_FALSE(loaded(resource));
}

TEST(QNAsyncResourceCacheTest, SettingAPositiveAgeAgainKeepsOneCycle) {
  const platform::AbsoluteTime start = Clock::now();
  auto cache = QNAsyncResourceCache::init();  // first pass due at start + 60
  runMainFor(5);
  cache->setUnusedResourcesMaxAge(10);  // passes at start + 15, 25, ..., 55, 65
  auto resource = cache->resourceWithResourceID("r", Value("object"));
  platform::testing::runMainUntil(start + 49);
  // Touched at 49, so the pass at 55 finds it 6 s old and the one at 65 finds it 16 s old. Only a
  // stray pass at 60 could release it before the check at 62.
  touch(resource);

  // A pass left over from the first cycle, at start + 60, would find the
  // resource 11 s old and release it.
  platform::testing::runMainUntil(start + 62);
  EXPECT_TRUE(loaded(resource));
  platform::testing::runMainUntil(start + 66);
  EXPECT_FALSE(loaded(resource));

  // The same age once more restarts the one cycle: passes at start + 80, 90
  // instead of 75, 85.
  platform::testing::runMainUntil(start + 70);
  cache->setUnusedResourcesMaxAge(10);
  // The release reset the last access to 0 and setting an object does not stamp it, so the touch
  // at 72 is what makes the resource able to expire again.
  resource->setResourceObject(Value("again"));
  platform::testing::runMainUntil(start + 72);
  touch(resource);
  // 87 lies after 85, when the old rhythm would have found the resource 13 s old and released it;
  // under the new one the next pass is at 90.
  platform::testing::runMainUntil(start + 87);
  EXPECT_TRUE(loaded(resource));  // 8 s old at the pass at 80
  platform::testing::runMainUntil(start + 91);
  EXPECT_FALSE(loaded(resource));
}

TEST(QNAsyncResourceCacheTest, CleanUpClearsEveryScheduledCacheOnItsQueue) {
  auto scheduled = QNAsyncResourceCache::init();
  auto unscheduled = QNAsyncResourceCache::init();
  auto a = scheduled->resourceWithResourceID("a", Value("a"));
  auto b = unscheduled->resourceWithResourceID("b", Value("b"));
  // A maximum age of 0 takes this cache out of the schedule, so cleanUpCaches must pass it by.
  unscheduled->setUnusedResourcesMaxAge(0);
  scheduled->setUnusedResourcesMaxAge(200);
  touch(a);
  touch(b);
  runMainFor(150);
  // 100 s: the resource is already older; the cycle's next pass is 100 s off.
  scheduled->setUnusedResourcesMaxAge(100);
  // Lowering the maximum age restarts the cycle but clears nothing by itself, so the release seen
  // below can only come from cleanUpCaches.
  EXPECT_TRUE(loaded(a));

  QNAsyncResourceCache::cleanUpCaches();
  // The objects are looked at only once the main loop is idle, so the clearing need not finish
  // within the call.
  runMainUntilIdle();
  EXPECT_FALSE(loaded(a));
  EXPECT_TRUE(loaded(b));
}

TEST(QNAsyncResourceCacheTest, GoneCacheLeavesItsResourcesStandalone) {
  auto cache = QNAsyncResourceCache::init();
  cache->setResourceLoader(
      [](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) { return Value("cache"); });
  auto resource = cache->resourceWithResourceID("r", Value("object"));
  touch(resource);
  std::weak_ptr<QNAsyncResourceCache> weakCache = cache;
  // The resource is still held here, so the cache can expire only if neither the resource nor the
  // schedule owns it.
  cache.reset();
  // The pending clearing timer does not keep it.
  EXPECT_TRUE(weakCache.expired());
  EXPECT_EQ(resource->cache(), nullptr);
  EXPECT_EQ(resource->loadQueue(), DispatchQueue::global(0x21));

  runMainFor(300);  // the timer would have fired by now
  EXPECT_TRUE(loaded(resource));

  // Drops the stored object so that the next retrieval has to load. The resource's own loader,
  // passed over while a cache was there, is now the one asked.
  resource->releaseResource();
  resource->increaseUseCount();
  resource->setResourceLoader(
      [](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) { return Value("own"); });
  EXPECT_EQ(resource->getResourceWithAttributes({}, nullptr), Value("own"));
}

TEST(QNAsyncResourceCacheTest, ClassOperationsIgnoreNullCaches) {
  QNAsyncResourceCache::addCache(nullptr);
  QNAsyncResourceCache::removeCache(nullptr);
  EXPECT_FALSE(QNAsyncResourceCache::isScheduledCache(nullptr));
}

}  // namespace
