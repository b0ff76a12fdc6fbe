// The wizard's window nib: a titled, closable window with a title row at the
// top (two title fields on top of each other), a side panel and a content
// panel (QNWizardBackgroundView, layer-backed, the content panel holding the
// container for step views) and a bottom row with Cancel on the left and
// Previous and Next on the right. Next answers Return and Cancel Escape.
// The builder connects the outlets and actions of its owner, a QNWizard.
#pragma once

#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"

namespace QNWizardWindowNib {

struct Layout {
  // The window's content size and the side panel's width (0: the content
  // panel takes the side panel's place too).
  platform::Size contentSize{720, 480};
  double sideWidth = 180;
};

// The size step content views get (the content container's).
QN_KIT_EXPORT platform::Size contentContainerSize(const Layout& layout);

QN_KIT_EXPORT platform::NibRegistry::Builder builder(Layout layout);
// Registers the layout as the bundle's nib `name`.
QN_KIT_EXPORT void registerNib(const platform::Bundle& bundle, std::string name, Layout layout);
// The wizard's default nib "QNWizard", unless the bundle has one.
QN_KIT_EXPORT void registerDefaultNib(const platform::Bundle& bundle);

}  // namespace QNWizardWindowNib
