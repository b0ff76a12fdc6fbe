/*
 * Specialises the resource cache for images: the constructor registers a factory that makes image
 * resources, and an image loader is wrapped as a resource loader before it reaches the base cache.
 */
#include "QNKit/Caching/QNAsyncImageCache.h"

#include <utility>

std::shared_ptr<QNAsyncImageCache> QNAsyncImageCache::init() {
  auto cache = std::make_shared<QNAsyncImageCache>();
  cache->finishInit();
  return cache;
}

QNAsyncImageCache::QNAsyncImageCache() {
  setAsyncResourceClass([] { return QNAsyncImage::init(); });
}

QNAsyncImageLoader QNAsyncImageCache::imageLoader() const {
  std::lock_guard lock(imageLoaderLock_);
  return imageLoader_;
}

void QNAsyncImageCache::setImageLoader(QNAsyncImageLoader loader) {
  // Built before the swap, because loader holds the previous loader afterwards. The wrapper gets
  // its own copy.
  QNAsyncResourceLoader resourceLoader =
      loader ? QNAsyncImage::resourceLoaderFor(loader) : QNAsyncResourceLoader();
  {
    std::lock_guard lock(imageLoaderLock_);
    std::swap(imageLoader_, loader);
  }
  setResourceLoader(std::move(resourceLoader));
}

std::shared_ptr<QNAsyncImage> QNAsyncImageCache::imageWithID(
    const std::optional<std::string>& resourceID, std::shared_ptr<platform::Image> image) {
  return std::dynamic_pointer_cast<QNAsyncImage>(
      resourceWithResourceID(resourceID, platform::Value(std::move(image))));
}
