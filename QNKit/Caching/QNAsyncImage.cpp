/*
 * Adapts an image loader, which takes a size, to the general resource loader, which takes a
 * dictionary of attributes. getImageWithSize packs the size into the dictionary, the inherited
 * loading code passes it on, and the adapter unpacks it and boxes the resulting image. The image
 * is kept as the inherited resource object, so image() only has to cast it.
 */
#include "QNKit/Caching/QNAsyncImage.h"

#include <utility>

using platform::Dictionary;
using platform::Size;
using platform::Value;

namespace {

// The attribute that carries the requested size, as a boxed size.
const char* const kSizeAttribute = "size";

}  // namespace

std::shared_ptr<QNAsyncImage> QNAsyncImage::init() { return std::make_shared<QNAsyncImage>(); }

std::shared_ptr<platform::Image> QNAsyncImage::image() const {
  return std::dynamic_pointer_cast<platform::Image>(resourceObject().asObject());
}

QNAsyncImageLoader QNAsyncImage::imageLoader() const {
  std::lock_guard lock(imageLoaderLock_);
  return imageLoader_;
}

void QNAsyncImage::setImageLoader(QNAsyncImageLoader loader) {
  const bool clearing = !loader;
  {
    std::lock_guard lock(imageLoaderLock_);
    // The swap leaves the old loader in the parameter, which is destroyed after the lock is
    // released.
    std::swap(imageLoader_, loader);
  }
  if (clearing) {
    setResourceLoader(nullptr);
    return;
  }
  std::weak_ptr<QNAsyncImage> weakImage =
      std::static_pointer_cast<QNAsyncImage>(weak_from_this().lock());
  setResourceLoader(
      resourceLoaderFor([weakImage](const std::shared_ptr<QNAsyncResource>& resource, Size size) {
        std::shared_ptr<QNAsyncImage> image = weakImage.lock();
        QNAsyncImageLoader current = image ? image->imageLoader() : nullptr;
        return current ? current(resource, size) : nullptr;
      }));
}

QNAsyncResourceLoader QNAsyncImage::resourceLoaderFor(QNAsyncImageLoader loader) {
  return [loader = std::move(loader)](const std::shared_ptr<QNAsyncResource>& resource,
                                      const Dictionary& attributes) {
    auto size = attributes.find(Value(kSizeAttribute));
    // A load requested without the size attribute reaches the loader with a default-constructed
    // size.
    return Value(loader(resource, size != attributes.end() ? size->second.asSize() : Size{}));
  };
}

// Returns null at once when a completion is given and the image has yet to be loaded.
std::shared_ptr<platform::Image> QNAsyncImage::getImageWithSize(
    Size size, QNAsyncResourceCompletion completion) {
  return std::dynamic_pointer_cast<platform::Image>(
      getResourceWithAttributes(Dictionary{{Value(kSizeAttribute), Value(size)}},
                                std::move(completion))
          .asObject());
}
