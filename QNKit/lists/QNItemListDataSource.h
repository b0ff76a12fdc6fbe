// What an item list shows: items (opaque values the source owns; the list
// never copies what they stand for) in a tree, with titles, images that may
// load in the background, separators, and a checkbox state per item in edit
// mode. Every operation may be overridden; the base answers an empty list.
// A source posts kQNItemListDataSourceUpdateNotification (object: itself)
// from any thread when its items change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

inline constexpr const char* kQNItemListDataSourceUpdateNotification =
    "QNItemListDataSourceUpdateNotification";
// The separator item of the base source: rows showing a line.
inline constexpr const char* kQNItemListSeperatorItem = "QNItemListSeperatorItem";

// An item's type: an ordinary item or a separator.
enum : unsigned { QNItemListItemTypeItem = 0, QNItemListItemTypeSeparator = 1 };
// The list's modes: picking an item, or ticking items.
enum : unsigned { QNItemListModePick = 0, QNItemListModeEdit = 1 };

class QN_KIT_EXPORT QNItemListDataSource : public platform::Object {
 public:
  using Item = platform::Value;
  using ImageHandler = std::function<void(std::shared_ptr<platform::Image> image)>;

  // The item's children (none for the root); none in the base.
  virtual std::vector<Item> childrenOfItem(const Item& item, unsigned mode);
  // Taken from childrenOfItem unless overridden.
  virtual Item childOfItem(const Item& item, std::int64_t index, unsigned mode);
  virtual std::int64_t numberOfChildrenForItem(const Item& item, unsigned mode);
  virtual std::string titleForItem(const Item& item);
  // A separator for kQNItemListSeperatorItem, else an ordinary item.
  virtual unsigned typeForItem(const Item& item);
  // Called off the main thread when asyncRequestImageForItem answers yes.
  virtual std::shared_ptr<platform::Image> imageForItem(const Item& item,
                                                        platform::Size preferredSize);
  virtual bool asyncRequestImageForItem(const Item& item, platform::Size preferredSize);
  // With a handler and background loading: answers none and hands the image
  // (scaled to fit, never enlarged) to the handler on the main queue later;
  // otherwise answers imageForItem at once.
  virtual std::shared_ptr<platform::Image> imageForItem(const Item& item,
                                                        platform::Size preferredSize,
                                                        ImageHandler handler);
  // The checkbox state (off in the base); `disabled` is left alone unless
  // the item's checkbox is not to be worked.
  virtual std::int64_t stateForItem(const Item& item, bool* disabled);
  virtual void setState(std::int64_t state, const Item& item);

  // Posts the update notification; callable from any thread.
  void postUpdate();

  // The background-loading rule, shared with a list that has no source.
  static std::shared_ptr<platform::Image> loadImage(
      bool asynchronously, std::function<std::shared_ptr<platform::Image>()> load,
      platform::Size preferredSize, ImageHandler handler);
};
