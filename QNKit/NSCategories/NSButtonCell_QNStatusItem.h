// Keeping the status bar button highlighted on demand: each cell carries a
// forced-highlight flag, and once loaded, the status bar's own button cell
// class ("NSStatusBarButtonCell") answers its highlight query with yes while
// the flag is set, else with its own highlight. Without that class, loading
// changes nothing.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/ui/Cell.h"

namespace NSButtonCell_QNStatusItem {

// The association key of the flag; its address identifies it.
QN_KIT_EXPORT extern const char kStatusBarButtonHighlightForcedKey[];

// Exchanges the status bar cell's highlight query with ours; once only.
QN_KIT_EXPORT void load();
// Yes while the flag is set; otherwise the cell's own highlight.
QN_KIT_EXPORT bool qn_isHighlighted(platform::Cell& self);
// No flag reads as no.
QN_KIT_EXPORT bool statusBarButtonHighlightForced(const platform::Cell& self);
// Also redraws the cell's control view.
QN_KIT_EXPORT void setStatusBarButtonHighlightForced(platform::Cell& self, bool forced);

}  // namespace NSButtonCell_QNStatusItem
