// Which of two bundle versions is the newer, for the privileged tool's bound
// on updates: no build it installs may be older than the one it replaces.
//
// A version is its numbers ("2.0.1": each compared as a number, however
// long; a missing one counts as 0, so "2" and "2.0" are the same release),
// then what follows them. A part that starts with a letter, after a dash, a
// space, a dot or directly after the digits ("2.0b1", "2.0-rc1", "2.0 beta")
// marks a pre-release: older than the release it leads to. A part that
// starts with a digit ("2.0-1") marks a later revision of that release.
// Two pre-releases (or two revisions) of one release are compared by their
// runs of letters (alphabetically, ignoring case) and digits (as numbers),
// in turn; the one that ends first is the older.
#pragma once

#include <string_view>

#include "QNKit/QNKitExport.h"

namespace QNPrivilegedVersionOrder {

// -1, 0 or 1 as `version` is older than, the same as, or newer than `other`.
QN_KIT_EXPORT int compare(std::string_view version, std::string_view other);

}  // namespace QNPrivilegedVersionOrder
