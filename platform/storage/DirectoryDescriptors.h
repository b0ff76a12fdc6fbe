// The walk from an open folder down to a folder below it one name at a time,
// never through a link: the file layers that write where others could plant links (archive
// extraction, tree copies made as root) work from such descriptors, never by path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <utility>

#include "platform/core/UniqueFd.h"

namespace platform {

// Opens the folder `name` inside the open folder `parent`; a link there is
// refused (ELOOP or ENOTDIR), never followed.
inline UniqueFd openDirectoryBeneath(int parent, const char* name) {
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens the folder reached from `root` through `names`, each a folder; an
// empty list opens `root` again. Invalid with errno set on failure.
inline UniqueFd openDirectoryChain(int root, std::span<const std::string> names) {
  UniqueFd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& name : names) {
    if (!current.isValid()) break;
    current = openDirectoryBeneath(current.get(), name.c_str());
  }
  return current;
}

}  // namespace platform
