// The way to a file a person names, walked one name at a time through held
// folders, following links as the kernel's protected-links rule
// (fs.protected_symlinks) does even on a machine where it is off: a link in
// a folder others may write (the sticky /tmp, or any folder with a group or
// other write bit or an ACL entry that grants write) is followed only when
// it is this user's own or the folder owner's. Anyone who may write the
// folder could have put it there, pointing at a file of the person's, and a
// write that followed it would replace that file.
//
// The walk ends at the folder that holds the last entry, held open, and the
// entry's name there, which is no link (it may be missing): a caller acts
// on the name inside the held folder, so no folder renamed or link swapped
// meanwhile can lead it elsewhere.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/UniqueFd.h"

namespace platform {

// Whose links a walk follows.
enum class LinkTrust {
  // Any link but one the protected-links rule refuses.
  ProtectedLinks,
  // Only links of this user or root, wherever they are (the way to a file
  // whose content decides what this user's program believes).
  UsersOrRoots,
};

// Whether a walk makes the folders missing on its way.
enum class MissingFolders { Made, Refused };

// Where a walk ended.
struct WalkedPath {
  UniqueFd folder;                  // O_PATH, the folder holding the last entry
  std::string name;                 // the last entry's name there: no link, maybe missing
  std::filesystem::path path;       // folder / name, links resolved, for words
  uid_t folderOwner = 0;            //
  bool folderOpenToOthers = false;  // othersMayWriteFolder
};

// Why a walk stopped: an errno (ENOENT for a folder missing on the way,
// EACCES for a link refused, ELOOP past 40 links, …) and words that name
// what stopped it.
struct WalkFailure {
  int code = 0;
  std::string words;
};

// Walks `path` (relative to the working folder when relative) to its last
// entry; folders missing on the way are made as PrivateFolders makes them
// when `folders` is Made.
std::optional<WalkedPath> walkToLastEntry(const std::filesystem::path& path, LinkTrust trust,
                                          MissingFolders folders, WalkFailure* failure);

// "user <name> (<uid>)", or "user <uid>" when the user database has no name.
std::string describeUser(uid_t uid);

}  // namespace platform
