// The trash, in the freedesktop.org layout: a trash folder holds "files"
// (the trashed items) and "info" (one "<name>.trashinfo" per item with its
// original path and deletion date). The user's home trash lies in
// $XDG_DATA_HOME/Trash (under a state-root override: "Trash" below it);
// an item on another volume goes to that volume's "$topdir/.Trash/$uid"
// (when ".Trash" is a sticky folder and no link) or "$topdir/.Trash-$uid".
//
// The trash is written through descriptors: the item's folder, the trash
// folder and its "files" and "info" are opened (never through a link at or
// below the trash folder) and checked to be the user's alone, then the
// information file is made and the item moved (renameat2, never replacing)
// in those open folders. A thread acting for another user (ActingUser.h)
// trashes as that user ($uid is theirs) and only into the trash of the
// item's volume, never this process's home trash.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/Error.h"

namespace platform {

class Trash {
 public:
  // The home trash folder (holding "files" and "info").
  static std::filesystem::path homeTrashDirectory();

  // The "files" folder of the trash for the item's volume, made with its
  // "info" folder when `create`; nothing (with an error) when the volume has
  // no usable trash. Without an item: the home trash's.
  static std::optional<std::filesystem::path> trashFilesDirectoryForItem(
      const std::optional<std::filesystem::path>& item, bool create, Error* error);

  // Moves the item into its volume's trash under a free name and writes its
  // information file; answers where it went. Refuses an item that is a
  // trash folder or lies inside one.
  static std::optional<std::filesystem::path> trashItemAtPath(const std::filesystem::path& item,
                                                              Error* error);
};

}  // namespace platform
