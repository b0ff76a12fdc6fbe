/*
 * Supplies the default answers of an item list's source and the shared rule for loading images in
 * the background. Child count and child lookup both derive from childrenOfItem, so a subclass that
 * overrides that one method gets a consistent tree. Image requests with a handler go through
 * loadImage, which either answers directly or loads on a global queue and delivers on the main
 * queue.
 */
#include "QNKit/lists/QNItemListDataSource.h"

#include <utility>

#include "QNKit/NSCategories/QNImageTools.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"

using Item = QNItemListDataSource::Item;

std::vector<Item> QNItemListDataSource::childrenOfItem(const Item&, unsigned) { return {}; }

Item QNItemListDataSource::childOfItem(const Item& item, std::int64_t index, unsigned mode) {
  // The whole child list is built for each lookup, so a source with many or costly children should
  // override this and the count together. An index outside the list, such as 3 among 3 children,
  // gives an empty Item.
  const auto children = childrenOfItem(item, mode);
  if (index < 0 || index >= static_cast<std::int64_t>(children.size())) return Item();
  return children[static_cast<std::size_t>(index)];
}

std::int64_t QNItemListDataSource::numberOfChildrenForItem(const Item& item, unsigned mode) {
  return static_cast<std::int64_t>(childrenOfItem(item, mode).size());
}

std::string QNItemListDataSource::titleForItem(const Item&) { return {}; }

unsigned QNItemListDataSource::typeForItem(const Item& item) {
  return item == Item(kQNItemListSeperatorItem) ? QNItemListItemTypeSeparator
                                                : QNItemListItemTypeItem;
}

std::shared_ptr<platform::Image> QNItemListDataSource::imageForItem(const Item&, platform::Size) {
  return nullptr;
}

bool QNItemListDataSource::asyncRequestImageForItem(const Item&, platform::Size) { return true; }

std::shared_ptr<platform::Image> QNItemListDataSource::imageForItem(const Item& item,
                                                                    platform::Size preferredSize,
                                                                    ImageHandler handler) {
  // Without a handler there is nowhere to deliver a late image, so asyncRequestImageForItem is not
  // even asked.
  const bool async = handler && asyncRequestImageForItem(item, preferredSize);
  // The load closure holds the source strongly, so it stays alive until a background load has run.
  // The source must therefore be owned by a shared_ptr.
  auto self = std::static_pointer_cast<QNItemListDataSource>(shared_from_this());
  return loadImage(
      async, [self, item, preferredSize] { return self->imageForItem(item, preferredSize); },
      preferredSize, std::move(handler));
}

std::shared_ptr<platform::Image> QNItemListDataSource::loadImage(
    bool asynchronously, std::function<std::shared_ptr<platform::Image>()> load,
    platform::Size preferredSize, ImageHandler handler) {
  // On this path the handler is never called and the image is not scaled; the caller uses the
  // returned value.
  if (!asynchronously || !handler) return load();
  platform::DispatchQueue::global(platform::kQosClassUserInteractive)
      ->async([load = std::move(load), preferredSize, handler = std::move(handler)]() mutable {
        auto image = load();
        if (image) {
          image = QNImageTools::scaledImageWithSize(image, preferredSize,
                                                    platform::ImageInterpolation::Default,
                                                    /*fitIntoSize=*/true, /*noSizeIncrease=*/true);
        }
        // The handler is called even when loading gave no image, so it has to accept null.
        platform::DispatchQueue::main()->async(
            [image = std::move(image), handler = std::move(handler)] { handler(image); });
      });
  return nullptr;
}

std::int64_t QNItemListDataSource::stateForItem(const Item&, bool*) { return 0; }

void QNItemListDataSource::setState(std::int64_t, const Item&) {}

void QNItemListDataSource::postUpdate() {
  platform::NotificationCenter::defaultCenter().post(kQNItemListDataSourceUpdateNotification,
                                                     shared_from_this());
}
