// An asynchronous resource whose object is an image (the platform's
// platform::Image), produced by an image loader that is told the requested size.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "QNKit/Caching/QNAsyncResource.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"

// (resource, requested size) → the image, or null when none could be made.
using QNAsyncImageLoader = std::function<std::shared_ptr<platform::Image>(
    const std::shared_ptr<QNAsyncResource>& resource, platform::Size size)>;

class QN_KIT_EXPORT QNAsyncImage : public QNAsyncResource {
 public:
  static std::shared_ptr<QNAsyncImage> init();

  // The resource object, as an image; always the same object (null when the
  // resource object is none, or was set to something other than an image).
  std::shared_ptr<platform::Image> image() const;

  QNAsyncImageLoader imageLoader() const;
  // An empty loader also clears the resource loader; any other makes the
  // resource loader call this image's current image loader with the "size"
  // attribute. That loader refers to the image weakly, so it does not keep
  // the image alive.
  void setImageLoader(QNAsyncImageLoader loader);

  // getResourceWithAttributes with {"size": size}, the completion unchanged.
  std::shared_ptr<platform::Image> getImageWithSize(platform::Size size,
                                                    QNAsyncResourceCompletion completion);

  QNAsyncImage() = default;

 private:
  friend class QNAsyncImageCache;

  // The resource loader that hands `loader` the requested size.
  static QNAsyncResourceLoader resourceLoaderFor(QNAsyncImageLoader loader);

  mutable std::mutex imageLoaderLock_;
  QNAsyncImageLoader imageLoader_;
};
