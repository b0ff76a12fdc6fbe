/*
 * Builds an item from its identifier, which has no setter afterwards.
 */
#include "platform/ui/ToolbarItem.h"

namespace platform {

ToolbarItem::ToolbarItem(std::string itemIdentifier) : itemIdentifier_(std::move(itemIdentifier)) {}

}  // namespace platform
