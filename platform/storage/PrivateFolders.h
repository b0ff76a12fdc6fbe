// Folders a program makes for its own state: its user's alone, whatever the
// umask or the folder they are made in says.
//
// A folder made in one that carries a default POSIX ACL inherits it: an
// entry for another user becomes an entry of the new folder's own access
// list (masked by the mode asked for, but one chmod from granting), and the
// default list passes on to everything made below. So each folder made here
// gets mode 0700 and loses both lists ("system.posix_acl_access" and
// "system.posix_acl_default"): the user's next look at it finds nothing
// that lets another user in. Folders already there are left as they are.
#pragma once

#include <filesystem>

#include "platform/core/Error.h"

namespace platform {

// Makes the folder `name` in the open folder `parent` (a descriptor opened
// with O_PATH too) as above: 0 when made, else the errno of the failure
// (EEXIST when something is at the name already).
int makePrivateFolderAt(int parent, const char* name);

// Makes `path` and every folder missing on its way as above, walking the
// way as the system does; false, with the error naming the folder, when one
// cannot be made or is no folder.
bool makePrivateFolders(const std::filesystem::path& path, Error* error);

}  // namespace platform
