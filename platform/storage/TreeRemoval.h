// Removing a tree through descriptors, to its last entry. Each folder is
// entered through its open parent without following a link, and its names
// are read one at a time, never listed whole, so memory does not grow with
// how many names a folder holds or how long they are. There is no depth at
// which it gives up: past 32 levels a folder's descriptor is let go, found
// again from its child through "..", which must lead back to that very
// folder (device and inode), else the removal stops there, and read on from
// where it was. Every entry is tried: one that cannot be removed is reported
// once, passed over after, and the rest go on; a folder is read again while
// a reading removed something, so a name its stream passed over meanwhile is
// not left behind.
#pragma once

#include <functional>
#include <string>

namespace platform {

// An entry that could not be removed: its path below the folder the removal
// started in (the item's own name first), and the errno.
using RemovalFailureHandler = std::function<void(const std::string& path, int code)>;

// Removes `name` in the open folder `folder`, and everything below it when
// it is a folder (a link is removed, never followed). 0 when it is gone,
// else the errno of the first failure (each one also goes to `onFailure`).
int removeTreeBeneath(int folder, const char* name, const RemovalFailureHandler& onFailure = {});

// Removes everything inside the open folder `folder`, which stays. 0, or
// the errno of the first failure, as above.
int removeContentsOf(int folder, const RemovalFailureHandler& onFailure = {});

}  // namespace platform
