// The items the privileged tool put in a shared folder, and for whom: what
// lets a user later update, change or take over an item root owns there.
// Who owns an item now says nothing of where it came from; this record does,
// and it lives in a folder of the system domain only root writes.
//
// An item is known by its device, inode and birth time (the inode alone may
// be reused by a later item), read through the held folder it lies in.
// Records are a property list ("installed.plist"), read and replaced whole
// under one lock of the process (the tool serves connections on threads).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNPrivilegedInstallRecords {
 public:
  // The most items recorded, and for one user; past them a user's own
  // oldest record goes first.
  static constexpr std::size_t kMaxRecords = 4096;
  static constexpr std::size_t kMaxRecordsPerUser = 512;

  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t birth = 0;  // seconds and nanoseconds folded; 0 where unknown
    bool operator==(const Identity&) const = default;
  };

  // Records kept in `folder` (made when first written); an empty path keeps none.
  explicit QNPrivilegedInstallRecords(std::filesystem::path folder = {});

  // The item `name` in the open folder `parent`, not followed when a link.
  static std::optional<Identity> identityOf(int parent, const char* name);

  // The user the item was installed for, if the tool recorded one.
  std::optional<uid_t> installedFor(const Identity& item) const;
  // Records `item` as installed for `uid` (replacing what was recorded of
  // it); false when the records cannot be written.
  bool record(const Identity& item, uid_t uid) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};
