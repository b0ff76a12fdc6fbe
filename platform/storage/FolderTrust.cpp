/*
 * Judges who can change a folder from its mode bits and its access ACL, and builds two walks on
 * that judgement. openSystemFolder goes down from "/" and checks each parent's status before
 * stepping on. surveyTree runs a Surveyor, whose entry and children call each other and gather
 * flags in one TreeSurvey. A failure never reads as a good answer: an unreadable ACL counts as
 * open, a broken way gives an invalid descriptor, and a stopped walk is marked incomplete.
 */
#include "platform/storage/FolderTrust.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/storage/DirectoryDescriptors.h"

namespace platform {
namespace {

// The kernel's layout of "system.posix_acl_access": a version, then entries.
constexpr std::uint32_t kACLVersion = 2;
constexpr std::uint16_t kACLWrite = 0x02;
constexpr std::size_t kACLHeaderSize = 4;
constexpr std::size_t kACLEntrySize = 8;
// More entries than any file system keeps (ext4 stops near 500).
constexpr std::size_t kMaxACLBytes = kACLHeaderSize + 8192 * kACLEntrySize;
constexpr char kACLAttribute[] = "system.posix_acl_access";

// Put together byte by byte, low byte first, so neither the host's byte order nor the buffer's
// alignment matters: 02 00 gives 2.
std::uint16_t read16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(const unsigned char* p) {
  // The high half is widened before the shift, so a value with its top bit set never passes
  // through a signed int.
  return read16(p) | (std::uint32_t{read16(p + 2)} << 16);
}

// The attribute of the open item; a descriptor opened only to name the item
// (O_PATH) is read through its name in /proc.
ssize_t readACLAttribute(int item, void* buffer, std::size_t size) {
  const ssize_t length = ::fgetxattr(item, kACLAttribute, buffer, size);
  // Only EBADF leads to the second try; any other errno reaches the caller untouched, which
  // accessACLEntries needs to tell "no ACL" from a failure.
  if (length >= 0 || errno != EBADF) return length;
  const std::string named = "/proc/self/fd/" + std::to_string(item);
  return ::getxattr(named.c_str(), kACLAttribute, buffer, size);
}

// An access ACL entry grants write to someone besides the owner. The mask
// is not read: an entry it masks today is one chmod away.
bool aclGrantsOthersWrite(int folder, gid_t group) {
  const std::optional<std::vector<AccessACLEntry>> entries = accessACLEntries(folder);
  if (!entries) return true;
  for (const AccessACLEntry& entry : *entries) {
    if (!entry.grantsWrite) continue;
    // The owner's entry is no concern here, and the Other entry shows up as the mode's S_IWOTH,
    // which othersMayWriteFolder tests first.
    if (entry.tag == AccessACLEntry::Tag::User || entry.tag == AccessACLEntry::Tag::Group ||
        (entry.tag == AccessACLEntry::Tag::GroupObject && group != 0))
      return true;
  }
  return false;
}

class Surveyor {
 public:
  Surveyor(uid_t requester, const TreeSurveyLimits& limits)
      : requester_(requester), limits_(limits) {}

  // False when the walk had to stop. `wayIsSystems`: every folder above the
  // entry, from the top down, is the system's alone.
  bool entry(int parent, const char* name, std::size_t depth, bool wayIsSystems) {
    // The entry that breaks the limit is still counted: with maxEntries 3, the fourth sets entries
    // to 4 and stops the walk. The top has depth 0, and maxDepth also bounds the recursion and the
    // folder descriptors held open at once.
    if (++survey_.entries > limits_.maxEntries || depth > limits_.maxDepth) return false;
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    noteOwner(st.st_uid);
    if (depth > 0 && isSystemUser(st.st_uid) && !wayIsSystems) {
      survey_.hasSystemEntryOnOthersWay = true;
    }
    if (S_ISLNK(st.st_mode)) survey_.hasLink = true;
    // Regular files only, since a folder's link count commonly exceeds one without a second name.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) survey_.hasLinkedFile = true;
    if (!S_ISDIR(st.st_mode)) return true;
    UniqueFd folder = openDirectoryBeneath(parent, name);
    struct stat held {};
    // Read what was opened: the name may have changed since the fstatat.
    if (!folder.isValid() || ::fstat(folder.get(), &held) != 0 || held.st_ino != st.st_ino ||
        held.st_dev != st.st_dev) {
      return false;
    }
    const bool open = othersMayWriteFolder(folder.get(), held);
    if (open) survey_.hasOpenFolder = true;
    if (!isSystemUser(held.st_uid) && held.st_uid == requester_) survey_.hasRequesterFolder = true;
    // Once false, this stays false for everything below. With a root-owned top, a requester's
    // folder "a" in it and a root-owned "a/b", the value turns false at "a", so "a/b" sets
    // hasSystemEntryOnOthersWay.
    const bool systems = wayIsSystems && isSystemUser(held.st_uid) && !open;
    return children(folder.get(), depth, systems);
  }

  TreeSurvey finish(bool complete) {
    survey_.complete = complete;
    return survey_;
  }

 private:
  void noteOwner(uid_t uid) {
    // Tested before the requester, so a requester who is root or this process's user counts as the
    // system.
    if (isSystemUser(uid)) {
      survey_.hasSystemEntry = true;
    } else if (uid == requester_) {
      survey_.hasRequesterEntry = true;
    } else {
      survey_.hasForeignEntry = true;
    }
  }

  bool children(int folder, std::size_t depth, bool wayIsSystems) {
    FolderNames names(folder);
    if (!names.isValid()) return false;
    while (const char* child = names.next()) {
      // One entry that fails ends the whole walk, as the false passes up through every level.
      if (!entry(folder, child, depth + 1, wayIsSystems)) return false;
    }
    // A null name means either the end or a failed read; only the error tells them apart.
    return names.error() == 0;
  }

  uid_t requester_;
  TreeSurveyLimits limits_;
  TreeSurvey survey_;
};

}  // namespace

std::optional<std::vector<AccessACLEntry>> accessACLEntries(int item) {
  // Room for 63 entries, (512 - 4) / 8 rounded down, so an ordinary ACL needs one call and no
  // allocation.
  std::array<unsigned char, 512> small{};
  std::unique_ptr<unsigned char[]> large;
  unsigned char* buffer = small.data();
  ssize_t length = readACLAttribute(item, buffer, small.size());
  if (length < 0 && errno == ERANGE) {
    const ssize_t needed = readACLAttribute(item, nullptr, 0);
    // The size is checked before memory is set aside for it.
    if (needed < 0 || static_cast<std::size_t>(needed) > kMaxACLBytes) return std::nullopt;
    large = std::make_unique<unsigned char[]>(static_cast<std::size_t>(needed));
    buffer = large.get();
    // If the ACL grew since its size was asked, this fails with ERANGE again and ends as
    // unreadable below.
    length = readACLAttribute(item, buffer, static_cast<std::size_t>(needed));
  }
  if (length < 0) {
    // An empty list says that no ACL adds to the mode bits; nullopt says that nobody knows.
    if (errno == ENODATA || errno == EOPNOTSUPP || errno == ENOTSUP)
      return std::vector<AccessACLEntry>{};
    return std::nullopt;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  // A valid size is 4 + 8n: 44 bytes hold five entries, while 30 leave a remainder and are
  // refused. The loop below can therefore read whole entries without further bounds checks.
  if (size < kACLHeaderSize || (size - kACLHeaderSize) % kACLEntrySize != 0) return std::nullopt;
  if (read32(buffer) != kACLVersion) return std::nullopt;
  std::vector<AccessACLEntry> entries;
  for (std::size_t at = kACLHeaderSize; at < size; at += kACLEntrySize) {
    entries.push_back({static_cast<AccessACLEntry::Tag>(read16(buffer + at)),
                       (read16(buffer + at + 2) & kACLWrite) != 0, read32(buffer + at + 4)});
  }
  return entries;
}

bool othersMayWriteFolder(int folder, const struct stat& status) {
  if ((status.st_mode & S_IWOTH) != 0) return true;
  // Mode 0775 with group 100 is open at once; with group 0 the ACL still decides.
  if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0) return true;
  return aclGrantsOthersWrite(folder, status.st_gid);
}

UniqueFd openSystemFolder(const std::filesystem::path& path, const SystemFolderCreation* creation) {
  if (!path.is_absolute()) return {};
  // All names are checked before the first folder is opened or made, so a ".." late in the path
  // leaves nothing behind.
  std::vector<std::string> names;
  for (const std::filesystem::path& part : path.relative_path()) {
    // A trailing slash yields an empty last part; dropping it keeps the real last name last, which
    // the choice of mode depends on.
    if (part.empty()) continue;
    if (part == "." || part == "..") return {};
    names.push_back(part.string());
  }
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat above {};
  if (!current.isValid() || ::fstat(current.get(), &above) != 0) return {};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* name = names[i].c_str();
    UniqueFd next = openDirectoryBeneath(current.get(), name);
    if (!next.isValid() && errno == ENOENT && creation) {
      // For /a/b/c with all three missing, "a" and "b" get wayMode and "c" gets mode.
      const mode_t mode = i + 1 == names.size() ? creation->mode : creation->wayMode;
      // EEXIST means someone else made the folder meanwhile; it is opened and checked like any
      // other.
      if (::mkdirat(current.get(), name, mode) != 0 && errno != EEXIST) return {};
      next = openDirectoryBeneath(current.get(), name);
    }
    struct stat st {};
    if (!next.isValid() || ::fstat(next.get(), &st) != 0 || !isSystemUser(st.st_uid)) return {};
    // Others may add to a sticky folder on the way, but not rename the system's.
    if (othersMayWriteFolder(current.get(), above) && (above.st_mode & S_ISVTX) == 0) return {};
    current = std::move(next);
    // Kept for the next round, which judges this folder as the parent. The last folder gets no
    // such round, so only its owner is checked.
    above = st;
  }
  return current;
}

TreeSurvey surveyTree(int parent, const char* name, uid_t requester,
                      const TreeSurveyLimits& limits) {
  Surveyor surveyor(requester, limits);
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a missing top makes a complete survey with no entries; any other error leaves it
    // incomplete.
    return surveyor.finish(errno == ENOENT);
  }
  return surveyor.finish(surveyor.entry(parent, name, 0, true));
}

}  // namespace platform
