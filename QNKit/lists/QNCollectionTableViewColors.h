// The platform's catalogue colours the collection table's rows use beyond
// those platform::Color names: text on a selected row, and labels. Fixed
// values, one object each.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"

namespace QNCollectionTableViewColors {

// White.
QN_KIT_EXPORT const std::shared_ptr<platform::Color>& alternateSelectedControlTextColor();
// Black at 0.85.
QN_KIT_EXPORT const std::shared_ptr<platform::Color>& labelColor();

}  // namespace QNCollectionTableViewColors
