// One change of a batch update as the collection view hands it to its layout:
// an item or section inserted, deleted, reloaded or moved. A section-level
// change has kIndexPathNotFound as its item; a side that does not exist (the
// before side of an insert, the after side of a delete) is empty.
#pragma once

#include <optional>

#include "platform/collection/IndexPath.h"

namespace platform {

enum class CollectionUpdateAction { Insert, Delete, Reload, Move, None };

struct CollectionViewUpdateItem {
  CollectionUpdateAction updateAction = CollectionUpdateAction::None;
  std::optional<IndexPath> indexPathBeforeUpdate;
  std::optional<IndexPath> indexPathAfterUpdate;
};

}  // namespace platform
