// A cache of asynchronous images: its resources are QNAsyncImages and its
// loader is an image loader told the requested size.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNKit/Caching/QNAsyncImage.h"
#include "QNKit/Caching/QNAsyncResourceCache.h"
#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNAsyncImageCache : public QNAsyncResourceCache {
 public:
  // As QNAsyncResourceCache::init, making QNAsyncImages.
  static std::shared_ptr<QNAsyncImageCache> init();

  QNAsyncImageLoader imageLoader() const;
  // An empty loader also clears the resource loader; any other becomes the
  // resource loader, handed the "size" attribute.
  void setImageLoader(QNAsyncImageLoader loader);

  // resourceWithResourceID; null as well when the resource class was changed
  // to one that makes no images.
  std::shared_ptr<QNAsyncImage> imageWithID(const std::optional<std::string>& resourceID,
                                            std::shared_ptr<platform::Image> image);

  QNAsyncImageCache();

 private:
  mutable std::mutex imageLoaderLock_;
  QNAsyncImageLoader imageLoader_;
};
