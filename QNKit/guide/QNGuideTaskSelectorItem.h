// The tiles of a guide task selector (QNGuideTaskSelectorViewController.h)
// and the sections they are grouped in. An item's title, image and category
// name are filled lazily: reading one that is empty first asks the item's
// data source, which fills the field through the item's setter; a field it
// leaves empty is asked for again on the next read. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"

class QNGuideTaskSelectorItem;
class QNGuideTaskSelectorViewController;

// The field a data source is asked to fill.
using QNGuideTaskSelectorItemField = std::uint64_t;
inline constexpr QNGuideTaskSelectorItemField QNGuideTaskSelectorItemFieldTitle = 0;
inline constexpr QNGuideTaskSelectorItemField QNGuideTaskSelectorItemFieldImage = 1;
inline constexpr QNGuideTaskSelectorItemField QNGuideTaskSelectorItemFieldCategoryName = 2;

// (item, represented object, field): fills the field through the item's setter.
using QNGuideTaskSelectorItemDataSource = std::function<void(
    QNGuideTaskSelectorItem& item, const std::shared_ptr<platform::Object>& representedObject,
    QNGuideTaskSelectorItemField field)>;

class QN_KIT_EXPORT QNGuideTaskSelectorItem : public platform::Object {
 public:
  using Items = std::vector<std::shared_ptr<QNGuideTaskSelectorItem>>;

  // One item per object, in order, each with the object and the data source.
  static Items wrapItems(const std::vector<std::shared_ptr<platform::Object>>& objects,
                         const QNGuideTaskSelectorItemDataSource& dataSource);

  // The selector that loaded the item; not retained.
  std::shared_ptr<QNGuideTaskSelectorViewController> owner() const { return owner_.lock(); }
  void setOwner(const std::shared_ptr<QNGuideTaskSelectorViewController>& owner) { owner_ = owner; }

  // Lazy (see above); none when the data source leaves the field empty.
  std::optional<std::string> title();
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  std::shared_ptr<platform::Image> image();
  void setImage(std::shared_ptr<platform::Image> image) { image_ = std::move(image); }
  std::optional<std::string> categoryName();
  void setCategoryName(std::optional<std::string> name) { categoryName_ = std::move(name); }

  const std::shared_ptr<platform::Object>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::shared_ptr<platform::Object> object) {
    representedObject_ = std::move(object);
  }
  QNGuideTaskSelectorItemDataSource dataSource() const { return dataSource_.get(); }
  void setDataSource(QNGuideTaskSelectorItemDataSource dataSource) {
    dataSource_.set(std::move(dataSource));
  }

  std::string className() const override { return "QNGuideTaskSelectorItem"; }

 private:
  // Asks the data source for the field when it is set.
  void fill(QNGuideTaskSelectorItemField field);

  std::weak_ptr<QNGuideTaskSelectorViewController> owner_;
  std::optional<std::string> title_;
  std::shared_ptr<platform::Image> image_;
  std::optional<std::string> categoryName_;
  std::shared_ptr<platform::Object> representedObject_;
  QNAtomicProperty<QNGuideTaskSelectorItemDataSource> dataSource_;
};

// A section of the selector: a name and its items in the order shown.
class QN_KIT_EXPORT QNGuideTaskSelectorCategory : public platform::Object {
 public:
  std::string name() const { return name_.get(); }
  void setName(std::string name) { name_.set(std::move(name)); }
  // The list is guarded by the category's monitor.
  QNGuideTaskSelectorItem::Items items() const;
  void setItems(QNGuideTaskSelectorItem::Items items);
  void addItem(const std::shared_ptr<QNGuideTaskSelectorItem>& item);
  std::size_t itemCount() const;
  std::shared_ptr<QNGuideTaskSelectorItem> itemAtIndex(std::size_t index) const;
  // By title, ignoring letter case.
  void sortItemsByTitle();

  std::string className() const override { return "QNGuideTaskSelectorCategory"; }

 private:
  QNAtomicProperty<std::string> name_;
  QNGuideTaskSelectorItem::Items items_;
};
