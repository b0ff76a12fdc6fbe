/*
 * Wraps plain objects as selector items, fills their fields on demand and keeps the ordered item
 * list of a section. The getters of an item go through fill, which runs the data source on the
 * calling thread and then returns whatever its setter call left behind. A category takes its
 * monitor around each use of its list, and sorting reads item titles, so it can run data sources
 * while that monitor is held.
 */
#include "QNKit/guide/QNGuideTaskSelectorItem.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/StringCase.h"

// --- QNGuideTaskSelectorItem ----------------------------------------------------------

QNGuideTaskSelectorItem::Items QNGuideTaskSelectorItem::wrapItems(
    const std::vector<std::shared_ptr<platform::Object>>& objects,
    const QNGuideTaskSelectorItemDataSource& dataSource) {
  // A null object still gets an item, so result i belongs to object i. The owner is left unset.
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
  // Only a missing title is asked for: an empty string set by the data source counts as an answer
  // and is kept.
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
  // The caller gets a copy of the list and can walk it without the monitor; the items themselves
  // are shared.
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
  // Valid indexes run from 0 to one below the count: with 3 items, index 3 gives null.
  return index < items_.size() ? items_[index] : nullptr;
}

void QNGuideTaskSelectorCategory::sortItemsByTitle() {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  // The titles are read once each (they may come from a data source); the
  // sort moves positions, not titles and items.
  std::vector<std::string> titles;
  titles.reserve(items_.size());
  // An item without a title sorts as the empty string. The list must hold no null items, as each
  // is dereferenced here.
  for (const auto& item : items_) titles.push_back(item->title().value_or(""));
  // Positions to be sorted by title: for "b", "A", "a" the order 0, 1, 2 becomes 1, 2, 0, which
  // gives "A", "a", "b".
  std::vector<std::size_t> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal titles keep the item source's order.
  std::stable_sort(order.begin(), order.end(), [&titles](std::size_t a, std::size_t b) {
    return platform::caseInsensitiveCompare(titles[a], titles[b]) < 0;
  });
  std::vector<std::shared_ptr<QNGuideTaskSelectorItem>> sorted;
  sorted.reserve(items_.size());
  // Moving leaves null pointers in items_ until the assignment below; the monitor keeps other
  // threads from seeing them through the accessors.
  for (std::size_t i : order) sorted.push_back(std::move(items_[i]));
  items_ = std::move(sorted);
}
