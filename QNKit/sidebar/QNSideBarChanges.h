// A sidebar change: what one application of the change queue does. Groups
// to open and close, item operations per parent (insert, move, remove),
// badge operations per item, and any other entries, which only make the
// change animate. A change with no entry at all re-lays out without
// animation.
//
// Parents and items are keyed without being retained (a key whose object
// went away matches nothing); the root level's key is the empty key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarItem.h"

// The entry names, as a change dictionary spells them.
QN_KIT_EXPORT extern const char* const kQNSideBarViewOpenItems;     // "openItems"
QN_KIT_EXPORT extern const char* const kQNSideBarViewCloseItems;    // "closeItems"
QN_KIT_EXPORT extern const char* const kQNSideBarViewModifyItems;   // "modifyItems"
QN_KIT_EXPORT extern const char* const kQNSideBarViewModifyBadges;  // "modifyBadges"

// One item operation: "insert" (offset, items), "insertRelative" (signed
// offset, items, relativeToItem), "move" (offset, item), "moveRelative"
// (signed offset, item, relativeToItem), "remove" (items).
struct QNSideBarItemOperation {
  std::string operation;
  std::optional<std::int64_t> offset;
  std::optional<QNSideBarItems> items;
  std::shared_ptr<QNSideBarItem> item;
  std::shared_ptr<QNSideBarItem> relativeToItem;
};

// One badge operation: "addBadges", "updateBadges", "removeBadges" (badges),
// "removeAllBadges" (identifier; none for every kind).
struct QNSideBarBadgeOperation {
  std::string operation;
  std::optional<QNSideBarBadges> badges;
  std::optional<std::string> identifier;
};

// A non-retaining key: the empty key stands for the root level.
using QNSideBarItemKey = std::weak_ptr<QNSideBarItem>;

template <typename Operation>
struct QNSideBarOperationList {
  QNSideBarItemKey object;
  std::vector<Operation> records;
};

template <typename Operation>
using QNSideBarOperationMap =
    std::map<QNSideBarItemKey, QNSideBarOperationList<Operation>, std::owner_less<>>;

struct QN_KIT_EXPORT QNSideBarChanges {
  std::optional<QNSideBarItems> openItems;
  std::optional<QNSideBarItems> closeItems;
  std::optional<QNSideBarOperationMap<QNSideBarItemOperation>> modifyItems;
  std::optional<QNSideBarOperationMap<QNSideBarBadgeOperation>> modifyBadges;
  // Entries of no meaning here ({"animate": "yes"}): they make the change animate.
  std::map<std::string, std::string> otherEntries;

  bool isEmpty() const {
    return !openItems && !closeItems && !modifyItems && !modifyBadges && otherEntries.empty();
  }
  // The records under the parent's (or the item's) key; null when none.
  const std::vector<QNSideBarItemOperation>* itemOperationsFor(const QNSideBarItem* parent) const;
  const std::vector<QNSideBarBadgeOperation>* badgeOperationsFor(const QNSideBarItem* item) const;

  static std::shared_ptr<QNSideBarChanges> make() { return std::make_shared<QNSideBarChanges>(); }
  static std::shared_ptr<QNSideBarChanges> withEntry(std::string key, std::string value);
};

using QNSideBarChangesPtr = std::shared_ptr<QNSideBarChanges>;

// The key of an item (the empty key for none).
QN_KIT_EXPORT QNSideBarItemKey QNSideBarKeyForItem(const QNSideBarItem* item);
