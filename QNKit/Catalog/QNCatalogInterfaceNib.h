// The updater window's interface description ("nib" "QNCatalogInterface" of
// the framework bundle): a thick-title window with the page host's view as
// its content and the section row, connected to the interface controller
// that loads it.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/storage/Bundle.h"

namespace QNCatalogInterfaceNib {

inline constexpr char kNibName[] = "QNCatalogInterface";

// Registers the nib for the bundle unless one is registered already (a test
// may register its own first).
QN_KIT_EXPORT void registerDefaultNib(const platform::Bundle& bundle);

}  // namespace QNCatalogInterfaceNib
