/*
 * Loads images through asynchronous image resources and through the cache that hands them out. A
 * test installs an image loader that builds an image of the requested size, so the size of the
 * result shows which request and which loader produced it. Loading without a callback answers
 * directly, while loading with one finishes when the main run loop is pumped. The tests also cover
 * swapped and removed loaders and the lifetime of an image that has one.
 */
#include "QNKit/Caching/QNAsyncImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QNKit/Caching/QNAsyncImageCache.h"
#include "platform/core/Value.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/Caching/CachingFixtures.h"

namespace {

using caching_fixtures::CompletionLog;
using platform::Dictionary;
using platform::Object;
using platform::Size;
using platform::Value;

// An image of this size.
std::shared_ptr<platform::Image> asyncTestImageOfSize(Size size) {
  return std::make_shared<platform::Image>("", size, std::nullopt);
}

// An image loader that makes an image of the requested size and notes which
// resource asked.
QNAsyncImageLoader sizedImages(std::shared_ptr<std::vector<const QNAsyncResource*>> askedBy) {
  // The list is shared with the loader, so it lives as long as either side needs it. Resources are
  // noted as bare pointers, used only to compare identity, so noting them does not keep them
  // alive.
  return [askedBy](const std::shared_ptr<QNAsyncResource>& resource, Size size) {
    askedBy->push_back(resource.get());
    return asyncTestImageOfSize(size);
  };
}

Size sizeOf(const std::shared_ptr<Object>& image) {
  auto made = std::dynamic_pointer_cast<platform::Image>(image);
  // A null or non-image object gives -1 by -1, so a missing image shows up as a failed comparison
  // instead of a crash.
  return made ? made->size() : Size{-1, -1};
}

TEST(QNAsyncImageTest, RequestedSizeReachesTheImageLoader) {
  auto askedBy = std::make_shared<std::vector<const QNAsyncResource*>>();
  auto image = QNAsyncImage::init();
  image->increaseUseCount();
  image->setImageLoader(sizedImages(askedBy));

  std::shared_ptr<Object> made = image->getImageWithSize({32, 24}, nullptr);
  EXPECT_EQ(sizeOf(made), (Size{32, 24}));
  EXPECT_EQ(image->image(), made);
  EXPECT_EQ(image->resourceObject(), Value(made));
  EXPECT_EQ(*askedBy, std::vector<const QNAsyncResource*>{image.get()});

  // Asynchronously, and then at once from the loaded image.
  image->releaseResource();
  CompletionLog log;
  EXPECT_EQ(image->getImageWithSize({8, 8}, log.callback()), nullptr);
  platform::testing::runMainUntilIdle();
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].failed);
  EXPECT_EQ(sizeOf(image->image()), (Size{8, 8}));
  // The size matters only when something is loaded: this request for 100 by 100 gets the 8 by 8
  // image already there.
  EXPECT_EQ(image->getImageWithSize({100, 100}, nullptr), image->image());
  // Another kind of object set as the resource object is no image.
  image->setResourceObject(Value("not an image"));
  EXPECT_EQ(image->image(), nullptr);
}

TEST(QNAsyncImageTest, ResourceLoaderFollowsTheCurrentImageLoader) {
  auto image = QNAsyncImage::init();
  image->increaseUseCount();
  image->setImageLoader(sizedImages(std::make_shared<std::vector<const QNAsyncResource*>>()));
  // Fetched before the image loader is swapped, so the call below goes through the old resource
  // loader.
  QNAsyncResourceLoader installed = image->resourceLoader();
  ASSERT_TRUE(installed);

  image->setImageLoader([](const std::shared_ptr<QNAsyncResource>&, Size) {
    return asyncTestImageOfSize(Size{1, 1});
  });
  // The options ask for 5 by 5, but the result is 1 by 1. The resource loader installed earlier
  // therefore looks up the image loader when it is called and does not keep the one it was made
  // with.
  EXPECT_EQ(sizeOf(installed(image, Dictionary{{Value("size"), Value(Size{5, 5})}}).asObject()),
            (Size{1, 1}));

  image->setImageLoader(nullptr);
  EXPECT_FALSE(image->imageLoader());
  // Removing the image loader removes the resource loader built on it, and a request then marks
  // the resource as unavailable.
  EXPECT_FALSE(image->resourceLoader());
  EXPECT_EQ(image->getImageWithSize({5, 5}, nullptr), nullptr);
  EXPECT_TRUE(image->resourceUnavailable());
}

TEST(QNAsyncImageTest, ImageWithALoaderCanStillGoAway) {
  auto image = QNAsyncImage::init();
  image->setImageLoader(sizedImages(std::make_shared<std::vector<const QNAsyncResource*>>()));
  std::weak_ptr<QNAsyncImage> weak = image;
  image.reset();
  // Were the installed resource loader to own its image, the two would hold each other and the
  // weak pointer would not expire.
  EXPECT_TRUE(weak.expired());
}

TEST(QNAsyncImageCacheTest, CacheMakesImagesProducedByItsImageLoader) {
  auto askedBy = std::make_shared<std::vector<const QNAsyncResource*>>();
  auto cache = QNAsyncImageCache::init();
  EXPECT_TRUE(QNAsyncResourceCache::isScheduledCache(cache));
  cache->setImageLoader(sizedImages(askedBy));
  EXPECT_TRUE(cache->imageLoader());

  std::shared_ptr<QNAsyncImage> image = cache->imageWithID("icon", nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->cache(), cache);
  // A known ID gives back the existing object. The image passed here does not replace loading, as
  // the request below still reaches the loader.
  EXPECT_EQ(cache->imageWithID("icon", asyncTestImageOfSize(Size{})), image);
  image->increaseUseCount();
  EXPECT_EQ(sizeOf(image->getImageWithSize({16, 16}, nullptr)), (Size{16, 16}));
  EXPECT_EQ(*askedBy, std::vector<const QNAsyncResource*>{image.get()});

  // Registered with an image: it is there at once.
  auto given = asyncTestImageOfSize(Size{2, 2});
  EXPECT_EQ(cache->imageWithID("given", given)->image(), given);

  cache->setImageLoader(nullptr);
  EXPECT_FALSE(cache->resourceLoader());
  // Made after the loader was removed, so this image has neither a picture nor a way to get one,
  // and the request fails without a callback.
  auto unloadable = cache->imageWithID("unloadable", nullptr);
  unloadable->increaseUseCount();
  EXPECT_EQ(unloadable->getImageWithSize({16, 16}, nullptr), nullptr);
  EXPECT_TRUE(unloadable->resourceUnavailable());
}

}  // namespace
