// The items the privileged tool put in a shared folder, and for whom: what
// lets a user later update, change or take over an item root owns there.
// Who owns an item now says nothing of where it came from; this record does,
// and it lives in a folder of the system domain only root writes.
//
// An item is known by its device, inode and birth time (the inode alone may
// be reused by a later item), read through the held folder it lies in, and
// found again by its path: a record whose path no longer leads to that very
// item is of an item gone (removed, or moved by other means than a recorded
// step) and is dropped, when it is looked up, when room is needed, and by
// dropGone (the tool runs it each time it starts). Where the file system
// keeps no birth time, a later item at the same path that reuses the inode
// is taken for the recorded one.
//
// On disk, one file per record, in a folder per user, each root's alone:
//   <folder>/<uid>/<device>-<inode>-<birth>   holding the item's path
// its modification time its age. Changed under one lock of the process (the
// tool serves connections on threads) and an flock on the folder (another
// tool process of the same job).
//
// Shares: one user holds at most kMaxRecordsPerUser records; at its share
// the user's own records of items gone go first, then its own oldest, never
// another user's. The records hold kMaxRecords in all, every user's full
// share for kUsersWithFullShare users: 64 users each at their share leave
// room for more. Full even after the records of items gone were dropped, a
// user's own oldest record makes room; a user with none is refused, the
// reason saying the records are full of other users' records. A lookup
// lists the user folders (at most one per record), so it costs little with
// the users a machine has.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/storage/DirectoryDescriptors.h"

class QN_KIT_EXPORT QNPrivilegedInstallRecords {
 public:
  static constexpr std::size_t kMaxRecordsPerUser = 256;
  static constexpr std::size_t kUsersWithFullShare = 66;
  static constexpr std::size_t kMaxRecords = kMaxRecordsPerUser * kUsersWithFullShare;

  struct Limits {
    std::size_t perUser = kMaxRecordsPerUser;
    std::size_t total = kMaxRecords;
  };

  // Device, inode and birth (platform::FileIdentity), and where the item is
  // found: its absolute path (identityOf gives where it is now; a caller
  // recording an item before renaming it into place sets where it will be,
  // locationOf). The location is not part of what the item is.
  struct Identity : platform::FileIdentity {
    std::string location;

    bool operator==(const Identity& other) const {
      return static_cast<const platform::FileIdentity&>(*this) == other;
    }
  };

  // Records kept in `folder` (made when first written); an empty path keeps none.
  explicit QNPrivilegedInstallRecords(std::filesystem::path folder = {});
  QNPrivilegedInstallRecords(std::filesystem::path folder, Limits limits);

  // The item `name` in the open folder `parent`, not followed when a link.
  static std::optional<Identity> identityOf(int parent, const char* name);
  // The path of `name` in the open folder `folder` (empty when /proc cannot
  // tell where the folder is).
  static std::string locationOf(int folder, const char* name);

  // The user the item was installed for, if the tool recorded one and the
  // record still leads to it.
  std::optional<uid_t> installedFor(const Identity& item) const;
  // Records `item` as installed for `uid` (replacing what was recorded of
  // it). False, and why in `why`, when it cannot be: its location unknown,
  // the folder not root's alone or not writable, the records full of other
  // users' records.
  bool record(const Identity& item, uid_t uid, std::string* why = nullptr) const;
  // Drops every record whose item is gone; how many went.
  std::size_t dropGone() const;

  const std::filesystem::path& folder() const { return folder_; }
  const Limits& limits() const { return limits_; }

 private:
  // Room for one more record of `uid` (whose records are in the open folder
  // `own`, in the open records folder `records`); why not, when none can be
  // made. Under the locks.
  std::optional<std::string> makeRoom(int records, uid_t uid, int own) const;

  std::filesystem::path folder_;
  Limits limits_;
};
