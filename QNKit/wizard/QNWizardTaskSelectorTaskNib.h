// The nib "QNWizardTaskSelectorTask" as a builder: the category source list
// in a scroll view (the side view), the tile collection view in a scroll view
// (the content view), the tile prototype and its view, and the array
// controller; the owner (a QNWizardTaskSelectorTask) gets them as outlets, is
// the table's data source and delegate, and its items are the controller's
// content, which the collection view shows with the controller's selection.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/storage/Bundle.h"

namespace QNWizardTaskSelectorTaskNib {

// Registers the builder in the bundle unless the bundle has the nib already.
QN_KIT_EXPORT void registerDefaultNib(const platform::Bundle& bundle);

}  // namespace QNWizardTaskSelectorTaskNib
