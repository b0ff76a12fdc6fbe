// Redrawing a view whenever its window becomes or stops being the key
// window. The registration with the default notification centre is the only
// thing left behind; the view turns it off before it goes away.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"

namespace QNWindowStateTracking {

// Removes the view's registrations for the key-window notifications, then,
// when enabled, registers it again for both (any sender).
QN_KIT_EXPORT void setNeedsDisplayOnWindowStateChange(platform::View& view, bool enabled);
// Whether the view's window is the key window (no without a window).
QN_KIT_EXPORT bool isInKeyWindow(const platform::View& view);

}  // namespace QNWindowStateTracking
