/*
 * Checks a single resource without a cache: how it answers retrievals, when it loads, and what its
 * use count, unavailable flag and access time do. A retrieval without a callback loads before it
 * returns, while one with a callback returns at once and reports through the callback, immediately
 * if the outcome is already known. Loading needs a use count above zero and a resource not marked
 * unavailable. Tests of the callback form therefore run the main loop until idle before they look
 * at the log or at what the loader recorded.
 */
#include "QNKit/Caching/QNAsyncResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Caching/CachingFixtures.h"

namespace {

using caching_fixtures::CompletionLog;
using platform::Clock;
using platform::Dictionary;
using platform::Value;
using platform::testing::runMainUntilIdle;

// A resource in use whose loader counts its calls and answers `answer`.
struct CountingResource {
  std::shared_ptr<QNAsyncResource> resource = QNAsyncResource::init();
  // Atomic because the loader may run on the load queue while the test reads the count on the main
  // thread.
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Value> answer = std::make_shared<Value>("loaded");

  explicit CountingResource(bool inUse = true) {
    if (inUse) resource->increaseUseCount();
    // The loader copies the shared pointers, not the values: a test can change the answer after
    // the loader is installed, and the loader never refers to this struct itself.
    resource->setResourceLoader([loads = loads, answer = answer](
                                    const std::shared_ptr<QNAsyncResource>&, const Dictionary&) {
      ++*loads;
      return *answer;
    });
  }
};

TEST(QNAsyncResourceTest, LoadedObjectIsAnsweredAtOnceAndEveryRetrievalStampsTheTime) {
  auto resource = QNAsyncResource::init();
  resource->setResourceObject(Value("ready"));
  // Setting an object is not an access; only retrievals stamp the time.
  EXPECT_EQ(resource->lastAccess(), 0);

  Clock::advance(5);
  CompletionLog log;
  EXPECT_EQ(resource->getResourceWithAttributes({}, log.callback()), Value("ready"));
  // The main loop has not run yet, so a logged call proves that the callback was invoked inside
  // the retrieval.
  ASSERT_EQ(log.calls().size(), 1u);  // before the retrieval returned
  EXPECT_EQ(log.calls()[0].resource, resource.get());
  EXPECT_TRUE(log.calls()[0].immediate);
  EXPECT_FALSE(log.calls()[0].failed);
  EXPECT_TRUE(log.calls()[0].onMainThread);
  EXPECT_EQ(resource->lastAccess(), Clock::now());

  // A retrieval that fails stamps the time too.
  auto unused = QNAsyncResource::init();
  Clock::advance(1);
  // Neither a user nor a loader is present, so this fails, and the access time moves all the same.
  EXPECT_FALSE(unused->getResourceWithAttributes({}, nullptr));
  EXPECT_EQ(unused->lastAccess(), Clock::now());
}

TEST(QNAsyncResourceTest, AsynchronousRetrievalLoadsOnTheLoadQueueAndReportsLater) {
  auto resource = QNAsyncResource::init();
  resource->increaseUseCount();
  Dictionary seen;
  const QNAsyncResource* seenResource = nullptr;
  resource->setResourceLoader([&](const std::shared_ptr<QNAsyncResource>& r, const Dictionary& a) {
    seen = a;
    seenResource = r.get();
    return Value("loaded");
  });

  CompletionLog log;
  const Dictionary attributes{{Value("scale"), Value(2)}};
  // An empty answer here means "not yet", not failure; the outcome comes through the callback,
  // away from the main thread.
  EXPECT_FALSE(resource->getResourceWithAttributes(attributes, log.callback()));
  runMainUntilIdle();

  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].immediate);
  EXPECT_FALSE(log.calls()[0].failed);
  EXPECT_FALSE(log.calls()[0].onMainThread);
  EXPECT_EQ(seen, attributes);
  EXPECT_EQ(seenResource, resource.get());

  CompletionLog again;
  // The first load stored its object, so this retrieval answers it directly and the callback is
  // told that it was immediate.
  EXPECT_EQ(resource->getResourceWithAttributes({}, again.callback()), Value("loaded"));
  ASSERT_EQ(again.calls().size(), 1u);
  EXPECT_TRUE(again.calls()[0].immediate);
}

TEST(QNAsyncResourceTest, StandaloneResourceLoadsOnTheUserInteractiveGlobalQueue) {
  auto resource = QNAsyncResource::init();
  EXPECT_EQ(resource->loadQueue(), platform::DispatchQueue::global(0x21));
  EXPECT_EQ(resource->cache(), nullptr);
}

TEST(QNAsyncResourceTest, UnusedResourceLoadsNothingAndStaysAvailable) {
  CountingResource counting(/*inUse=*/false);
  auto& resource = counting.resource;

  CompletionLog log;
  EXPECT_FALSE(resource->getResourceWithAttributes({}, log.callback()));
  runMainUntilIdle();
  ASSERT_EQ(log.calls().size(), 1u);
  // Being unused is reported later and not at once, unlike the refusal of a resource already
  // marked unavailable.
  EXPECT_FALSE(log.calls()[0].immediate);
  EXPECT_TRUE(log.calls()[0].failed);
  EXPECT_FALSE(resource->getResourceWithAttributes({}, nullptr));
  EXPECT_FALSE(resource->loadResourceWithAttributes({}));
  EXPECT_EQ(*counting.loads, 0);
  // A refusal for lack of users must not set the flag, or the increase below would not be enough
  // to make the resource load.
  EXPECT_FALSE(resource->resourceUnavailable());

  resource->increaseUseCount();
  EXPECT_EQ(resource->getResourceWithAttributes({}, nullptr), Value("loaded"));
  EXPECT_EQ(*counting.loads, 1);
}

// An empty answer is remembered: the flag stops further loads until it is cleared, whichever kind
// of retrieval met the failure first.
TEST(QNAsyncResourceTest, LoaderAnsweringNothingMakesTheResourceUnavailableAndSaysSo) {
  for (const bool firstAsynchronous : {false, true}) {
    SCOPED_TRACE(firstAsynchronous ? "first retrieval asynchronous"
                                   : "first retrieval synchronous");
    CountingResource counting;
    auto& resource = counting.resource;
    *counting.answer = Value();

    CompletionLog first;
    if (firstAsynchronous) {
      EXPECT_FALSE(resource->getResourceWithAttributes({}, first.callback()));
      runMainUntilIdle();
      // The load ran but produced nothing: that is a failure.
      ASSERT_EQ(first.calls().size(), 1u);
      EXPECT_FALSE(first.calls()[0].immediate);
      EXPECT_TRUE(first.calls()[0].failed);
    } else {
      EXPECT_FALSE(resource->getResourceWithAttributes({}, nullptr));
    }
    EXPECT_TRUE(resource->resourceUnavailable());
    EXPECT_EQ(*counting.loads, 1);

    // Later requests fail at once, the asynchronous one through its callback.
    CompletionLog later;
    EXPECT_FALSE(resource->getResourceWithAttributes({}, later.callback()));
    ASSERT_EQ(later.calls().size(), 1u);
    EXPECT_TRUE(later.calls()[0].immediate);
    EXPECT_TRUE(later.calls()[0].failed);
    EXPECT_FALSE(resource->getResourceWithAttributes({}, nullptr));
    EXPECT_FALSE(resource->loadResourceWithAttributes({}));
    runMainUntilIdle();
    // Still the one load from the first retrieval: none of the three later requests, with or
    // without a callback, reached the loader.
    EXPECT_EQ(*counting.loads, 1);

    // Clearing the flag lets it load again.
    *counting.answer = Value("second try");
    resource->setResourceUnavailable(false);
    EXPECT_EQ(resource->getResourceWithAttributes({}, nullptr), Value("second try"));
  }
}

// The count is unsigned and stops at zero instead of wrapping. Decreases at zero leave no debt: -1
// then +1 gives 0 and then 1, where plain arithmetic would end at 0.
TEST(QNAsyncResourceTest, UseCountNeverGoesBelowZero) {
  struct Case {
    std::string name;
    std::vector<int> steps;  // +1 increase, -1 decrease
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"decrease at zero", {-1, -1}, 0},
      {"two users, one leaves", {+1, +1, -1}, 1},
      {"more decreases than increases", {+1, -1, -1}, 0},
      {"decrease at zero does not owe an increase", {-1, +1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resource = QNAsyncResource::init();
    for (int step : c.steps) step > 0 ? resource->increaseUseCount() : resource->decreaseUseCount();
    EXPECT_EQ(resource->useCount(), c.expected);
  }
}

// Releasing drops the object in both cases. The last access goes back to 0 only without users;
// with one user it keeps the time of the retrieval.
TEST(QNAsyncResourceTest, ReleaseDropsTheObjectAndForgetsTheAccessOnlyWhenUnused) {
  for (const std::uint64_t users : {0u, 1u}) {
    SCOPED_TRACE("use count " + std::to_string(users));
    CountingResource counting(/*inUse=*/false);
    auto& resource = counting.resource;
    resource->setResourceObject(Value("kept"));
    for (std::uint64_t i = 0; i < users; ++i) resource->increaseUseCount();
    resource->getResourceWithAttributes({}, nullptr);
    // The clock is not advanced after the retrieval, so this equals the time it stamped.
    const platform::AbsoluteTime accessed = Clock::now();

    resource->releaseResource();
    EXPECT_FALSE(resource->resourceObject());
    EXPECT_EQ(resource->lastAccess(), users == 0 ? 0 : accessed);

    // A resource in use loads again on the next retrieval.
    EXPECT_EQ(bool(resource->getResourceWithAttributes({}, nullptr)), users > 0);
    // The retrieval before the release found the object set by hand and loaded nothing, so the
    // single load with one user comes from the retrieval after it.
    EXPECT_EQ(*counting.loads, users > 0 ? 1 : 0);
  }
}

TEST(QNAsyncResourceTest, LoadsOfOneResourceRunOneAtATime) {
  auto resource = QNAsyncResource::init();
  resource->increaseUseCount();
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;
  int mostInside = 0;
  resource->setResourceLoader([&](const std::shared_ptr<QNAsyncResource>&, const Dictionary&) {
    std::unique_lock lock(mutex);
    // Waiting on the condition lets go of the mutex, so a second load running at the same time
    // could enter and raise the count to 2. The mutex guards the counters and does not itself keep
    // the loads apart.
    mostInside = std::max(mostInside, ++inside);
    // Held until every retrieval has been made, so that they overlap.
    changed.wait_for(lock, platform::testing::outcomeWaitLimit(), [&] { return open; });
    --inside;
    return Value("loaded");
  });

  CompletionLog log;
  constexpr int kRetrievals = 4;
  // The first load cannot finish before the gate opens, so all four retrievals are made while no
  // object is stored yet.
  for (int i = 0; i < kRetrievals; ++i) resource->getResourceWithAttributes({}, log.callback());
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  // Loads that start after this find the gate open and do not wait. The time limit on the wait
  // keeps a failed run from hanging.
  changed.notify_all();
  runMainUntilIdle();

  EXPECT_EQ(mostInside, 1);
  ASSERT_EQ(log.calls().size(), static_cast<std::size_t>(kRetrievals));
  // Running one at a time must not cost any retrieval its result: all four callbacks report
  // success.
  for (const auto& call : log.calls()) EXPECT_FALSE(call.failed);
  EXPECT_EQ(resource->resourceObject(), Value("loaded"));
}

}  // namespace
