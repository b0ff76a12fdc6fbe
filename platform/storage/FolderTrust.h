// Whether anyone besides a folder's owner may change what it holds, and
// what a tree holds, read through open descriptors without following a link:
// what a process with more rights than its caller needs before it lets a
// tool loose on a tree, or changes an item it did not make.
//
// A folder others may write is one with a group or other write bit (root's
// group aside), sticky or not, or a POSIX access ACL entry that grants write
// to a named user or group (or to the owning group, when that group is not
// root's). The ACL is read from the held descriptor
// ("system.posix_acl_access"), so no library is needed.
//
// A folder of the system (where a privileged program keeps what only it may
// write) is opened from "/" along a way nobody else can change: every folder
// root's or this process's user's, none written by anyone else but a sticky
// one (others may add to it, not rename what is the system's there).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/UniqueFd.h"

namespace platform {

// One entry of an item's POSIX access ACL, as the kernel keeps it.
struct AccessACLEntry {
  enum class Tag : std::uint16_t {
    UserObject = 0x01,
    User = 0x02,  // a named user, `id`
    GroupObject = 0x04,
    Group = 0x08,  // a named group, `id`
    Mask = 0x10,
    Other = 0x20,
  };
  Tag tag = Tag::Other;
  bool grantsWrite = false;
  std::uint32_t id = 0;  // of a named user or group; meaningless otherwise
};

// Root, or the user this process runs as (a privileged program runs as
// root, and one run by a user in tests cannot be protected from that user):
// whose items and folders such a program trusts.
inline bool isSystemUser(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The access ACL entries of the item open as `item` (a descriptor opened
// with O_PATH too): none when it has no ACL or its file system keeps none;
// nothing when the ACL cannot be read or makes no sense, which a caller
// takes for one that grants anything.
std::optional<std::vector<AccessACLEntry>> accessACLEntries(int item);

// Someone besides the owner (and root's group) may write to the folder open
// as `folder` whose status is `status`; an ACL that cannot be read counts as
// one that grants write.
bool othersMayWriteFolder(int folder, const struct stat& status);

// The modes openSystemFolder makes missing folders with.
struct SystemFolderCreation {
  mode_t wayMode = 0700;  // a folder on the way
  mode_t mode = 0700;     // the folder itself
};

// The folder at the absolute `path`, opened from "/" one name at a time
// without following a link, made (and the folders missing on its way) with
// `creation`'s modes when given. The folder and every folder on its way are
// root's or this process's user's, and no folder above it may be written by
// anyone else unless it is sticky; whether the folder itself is open to
// others is the caller's to judge. Invalid for a relative path, one with
// "." or "..", or a way that does not hold.
UniqueFd openSystemFolder(const std::filesystem::path& path,
                          const SystemFolderCreation* creation = nullptr);

// What a tree holds, its top included.
struct TreeSurvey {
  bool complete = false;            // walked to its end within the bounds
  bool hasLink = false;             // a symbolic link
  bool hasLinkedFile = false;       // a regular file with more than one name
  bool hasOpenFolder = false;       // a folder others may write (othersMayWriteFolder)
  bool hasRequesterFolder = false;  // a folder of `requester`, who may write it
  bool hasSystemEntry = false;      // an entry of root (or this process's user)
  bool hasRequesterEntry = false;
  bool hasForeignEntry = false;  // an entry of anyone else
  // An entry of root's (or this process's user) below the top, in a folder
  // whose way from the top passes one that is not root's alone: whoever may
  // write that folder could have put the entry there from anywhere.
  bool hasSystemEntryOnOthersWay = false;
  std::size_t entries = 0;

  // Nothing in it lets someone else change it, or a tool reach outside it.
  bool isSealed() const {
    return complete && !hasLink && !hasLinkedFile && !hasOpenFolder && !hasRequesterFolder &&
           !hasForeignEntry;
  }
  // Every entry is the requester's.
  bool isWhollyRequesters() const {
    return complete && !hasSystemEntry && !hasForeignEntry && hasRequesterEntry;
  }
};

struct TreeSurveyLimits {
  std::size_t maxDepth = 128;
  std::size_t maxEntries = 1 << 20;
};

// Walks the item `name` in the open folder `parent` (openat O_NOFOLLOW, each
// folder read through a descriptor of its own), sorting each entry's owner as
// root's, `requester`'s or someone else's. Nothing exists: an empty, complete
// survey. Past the limits, or an entry that cannot be read: not complete.
TreeSurvey surveyTree(int parent, const char* name, uid_t requester,
                      const TreeSurveyLimits& limits = {});

}  // namespace platform
