/*
 * Finds the operation records a change holds for one parent or item, through weak keys that are
 * compared by owner instead of by address.
 */
#include "QNKit/sidebar/QNSideBarChanges.h"

const char* const kQNSideBarViewOpenItems = "openItems";
const char* const kQNSideBarViewCloseItems = "closeItems";
const char* const kQNSideBarViewModifyItems = "modifyItems";
const char* const kQNSideBarViewModifyBadges = "modifyBadges";

// The item must already be held by a shared pointer, or shared_from_this throws. Const is cast
// away only to form the weak key. Null gives the empty key, which finds the root level's records.
QNSideBarItemKey QNSideBarKeyForItem(const QNSideBarItem* item) {
  if (!item) return {};
  return std::static_pointer_cast<QNSideBarItem>(
      std::const_pointer_cast<platform::Object>(item->shared_from_this()));
}

namespace {

template <typename Operation>
const std::vector<Operation>* operationsFor(
    const std::optional<QNSideBarOperationMap<Operation>>& map, const QNSideBarItem* object) {
  if (!map) return nullptr;
  auto it = map->find(QNSideBarKeyForItem(object));
  return it == map->end() ? nullptr : &it->second.records;
}

}  // namespace

const std::vector<QNSideBarItemOperation>* QNSideBarChanges::itemOperationsFor(
    const QNSideBarItem* parent) const {
  return operationsFor(modifyItems, parent);
}

const std::vector<QNSideBarBadgeOperation>* QNSideBarChanges::badgeOperationsFor(
    const QNSideBarItem* item) const {
  return operationsFor(modifyBadges, item);
}

// The result is never empty in the sense of isEmpty(), even with an empty value.
std::shared_ptr<QNSideBarChanges> QNSideBarChanges::withEntry(std::string key, std::string value) {
  auto changes = make();
  changes->otherEntries.emplace(std::move(key), std::move(value));
  return changes;
}
