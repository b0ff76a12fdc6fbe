#include "QNKit/guide/QNGuideTaskSelectorItem.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/core/StringCase.h"

// --- QNGuideTaskSelectorItem ----------------------------------------------------------

QNGuideTaskSelectorItem::Items QNGuideTaskSelectorItem::wrapItems(
    const std::vector<std::shared_ptr<platform::Object>>& objects,
    const QNGuideTaskSelectorItemDataSource& dataSource) {
  Items items;
  items.reserve(objects.size());
  for (const auto& object : objects) {
    auto item = std::make_shared<QNGuideTaskSelectorItem>();
    item->setRepresentedObject(object);
    item->setDataSource(dataSource);
    items.push_back(std::move(item));
  }
  return items;
}

void QNGuideTaskSelectorItem::fill(QNGuideTaskSelectorItemField field) {
  // A copy: the data source may replace itself.
  if (auto source = dataSource()) source(*this, representedObject_, field);
}

std::optional<std::string> QNGuideTaskSelectorItem::title() {
  if (!title_) fill(QNGuideTaskSelectorItemFieldTitle);
  return title_;
}

std::shared_ptr<platform::Image> QNGuideTaskSelectorItem::image() {
  if (!image_) fill(QNGuideTaskSelectorItemFieldImage);
  return image_;
}

std::optional<std::string> QNGuideTaskSelectorItem::categoryName() {
  if (!categoryName_) fill(QNGuideTaskSelectorItemFieldCategoryName);
  return categoryName_;
}

// --- QNGuideTaskSelectorCategory ------------------------------------------------------

QNGuideTaskSelectorItem::Items QNGuideTaskSelectorCategory::items() const {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  return items_;
}

void QNGuideTaskSelectorCategory::setItems(QNGuideTaskSelectorItem::Items items) {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  items_ = std::move(items);
}

void QNGuideTaskSelectorCategory::addItem(const std::shared_ptr<QNGuideTaskSelectorItem>& item) {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  items_.push_back(item);
}

std::size_t QNGuideTaskSelectorCategory::itemCount() const {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  return items_.size();
}

std::shared_ptr<QNGuideTaskSelectorItem> QNGuideTaskSelectorCategory::itemAtIndex(
    std::size_t index) const {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  return index < items_.size() ? items_[index] : nullptr;
}

void QNGuideTaskSelectorCategory::sortItemsByTitle() {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  // The titles are read once each (they may come from a data source).
  std::vector<std::pair<std::string, std::shared_ptr<QNGuideTaskSelectorItem>>> keyed;
  keyed.reserve(items_.size());
  for (auto& item : items_) keyed.emplace_back(item->title().value_or(""), std::move(item));
  // Equal titles keep the item source's order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return platform::caseInsensitiveCompare(a.first, b.first) < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].second);
}
