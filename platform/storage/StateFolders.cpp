#include "platform/storage/StateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/StateRoot.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/UserDatabase.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/PrivateFolders.h"

namespace platform::StateFolders {
namespace {

namespace fs = std::filesystem;

// Links followed on the way to a folder at most (the kernel's own bound).
constexpr int kMaximumLinkHops = 40;

// The user the program runs as; name empty when the database does not know
// them.
UserDatabase::User thisUser() {
  return UserDatabase::user(::geteuid())
      .value_or(UserDatabase::User{::geteuid(), ::getegid(), {}, {}});
}

// A group only the user is in: the user's own group of the same name (as
// systems make one per user), listing no other member, and no other user's
// primary group.
bool isTheUsersOwnGroup(gid_t gid, const UserDatabase::User& user) {
  if (gid != user.gid || user.name.empty()) return false;
  const std::optional<UserDatabase::Group> entry = UserDatabase::group(gid);
  if (!entry || entry->name != user.name) return false;
  for (const std::string& member : entry->members)
    if (member != user.name) return false;
  return UserDatabase::anotherUserHasPrimaryGroup(gid, user.uid) == false;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Who besides the user and root may write the folder open as `folder`, in
// words; nothing when nobody may.
std::optional<std::string> otherWriters(int folder, const struct stat& status,
                                        const UserDatabase::User& user) {
  if ((status.st_mode & S_IWOTH) != 0) return "mode " + octal(status.st_mode);
  const std::optional<std::vector<AccessACLEntry>> entries = accessACLEntries(folder);
  if (!entries) return std::string("an access list that cannot be read");
  // Without an access list the group bits are the owning group's; with one
  // they are its mask, and the entries say who may write.
  if (entries->empty()) {
    if ((status.st_mode & S_IWGRP) != 0 && !isTheUsersOwnGroup(status.st_gid, user))
      return "mode " + octal(status.st_mode) + ", group " + std::to_string(status.st_gid);
    return std::nullopt;
  }
  for (const AccessACLEntry& entry : *entries) {
    if (!entry.grantsWrite) continue;
    switch (entry.tag) {
      case AccessACLEntry::Tag::User:
        if (entry.id != user.uid && entry.id != 0)
          return "an access list entry for user " + std::to_string(entry.id);
        break;
      case AccessACLEntry::Tag::Group:
        if (!isTheUsersOwnGroup(entry.id, user))
          return "an access list entry for group " + std::to_string(entry.id);
        break;
      case AccessACLEntry::Tag::GroupObject:
        if (!isTheUsersOwnGroup(status.st_gid, user))
          return "an access list entry for its group " + std::to_string(status.st_gid);
        break;
      case AccessACLEntry::Tag::Other:
        return std::string("an access list entry for all users");
      case AccessACLEntry::Tag::UserObject:
      case AccessACLEntry::Tag::Mask:
        break;
    }
  }
  return std::nullopt;
}

// A folder reached on the walk, held open so that its status and its access
// list are those of one and the same folder.
struct Folder {
  UniqueFd fd;
  fs::path path;
  struct stat status {};
  std::optional<std::string> otherWriters;
};

std::optional<Folder> look(UniqueFd fd, fs::path path, const UserDatabase::User& user) {
  Folder folder{std::move(fd), std::move(path), {}, {}};
  if (!folder.fd || ::fstat(folder.fd.get(), &folder.status) != 0) return std::nullopt;
  folder.otherWriters = otherWriters(folder.fd.get(), folder.status, user);
  return folder;
}

std::optional<Folder> lookAtRoot(const UserDatabase::User& user) {
  return look(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/", user);
}

// Why another user could put something of theirs in `folder`'s place or in
// it: it is theirs, or they may write it. A folder only passed through may
// be open to all with the sticky bit (as /tmp is).
std::optional<std::string> refusal(const Folder& folder, bool passedThrough,
                                   const UserDatabase::User& user) {
  if (folder.status.st_uid != user.uid && folder.status.st_uid != 0)
    return folder.path.string() + " belongs to another user (" +
           std::to_string(folder.status.st_uid) + ")";
  if (folder.otherWriters && !(passedThrough && (folder.status.st_mode & S_ISVTX)))
    return folder.path.string() + " may be written by other users (" + *folder.otherWriters + ")";
  return std::nullopt;
}

std::optional<std::string> linkTarget(const Folder& in, const std::string& name, fs::path* target) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = ::readlinkat(in.fd.get(), name.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
    return (in.path / name).string() + " cannot be followed (" +
           (length < 0 ? std::strerror(errno) : "too long") + ")";
  *target = std::string(buffer.data(), static_cast<std::size_t>(length));
  return std::nullopt;
}

// Walks to `folder` as the system would, links followed, checking every
// folder on the way and every link in a folder others may write; what does
// not exist yet is made later inside the deepest folder that does, which
// must be the user's alone.
std::optional<std::string> refusalOnTheWay(const fs::path& folder, const UserDatabase::User& user) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return folder.string() + " cannot be found (" + ec.message() + ")";
  std::deque<std::string> pending;
  for (const auto& part : absolute.relative_path()) pending.push_back(part.string());
  std::optional<Folder> current = lookAtRoot(user);
  int hops = 0;
  while (current && !pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = look(UniqueFd(::openat(current->fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                     current->path.parent_path(), user);
      continue;
    }
    // Whoever may change this folder may change what is found in it.
    if (auto problem = refusal(*current, true, user)) return problem;
    const fs::path next = current->path / part;
    struct stat entry {};
    if (::fstatat(current->fd.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) break;
      return next.string() + " cannot be looked at (" + std::strerror(errno) + ")";
    }
    if (S_ISLNK(entry.st_mode)) {
      if (++hops > kMaximumLinkHops) return next.string() + " is a loop of links";
      // Where others may write, only the link's owner can replace it.
      if (current->otherWriters && entry.st_uid != user.uid && entry.st_uid != 0)
        return next.string() + " is a link of another user (" + std::to_string(entry.st_uid) +
               ") in a folder others may write";
      fs::path target;
      if (auto problem = linkTarget(*current, part, &target)) return problem;
      std::vector<std::string> parts;
      for (const auto& p : target.relative_path()) parts.push_back(p.string());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (target.is_absolute()) current = lookAtRoot(user);
      continue;
    }
    if (!S_ISDIR(entry.st_mode)) return next.string() + " is no folder";
    current = look(UniqueFd(::openat(current->fd.get(), part.c_str(),
                                     O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                   next, user);
  }
  if (!current) return folder.string() + " cannot be looked at (" + std::strerror(errno) + ")";
  return refusal(*current, false, user);
}

}  // namespace

std::optional<std::string> problem() {
  const UserDatabase::User user = thisUser();
  std::vector<fs::path> folders = {StateRoot::preferencesDirectory(), StateRoot::cachesDirectory(),
                                   StateRoot::applicationSupportDirectory(),
                                   StateRoot::autostartDirectory(), StateRoot::runtimeDirectory()};
  if (std::optional<fs::path> session = StateRoot::sessionDirectory()) folders.push_back(*session);
  for (const fs::path& folder : folders) {
    if (folder.string().rfind(std::string(StateRoot::kNoHomeFolder) + "/", 0) == 0)
      return "no home folder is known: HOME is not set and the user database gives user " +
             std::to_string(user.uid) + " none";
    if (auto problem = refusalOnTheWay(folder, user))
      return "the state folder " + folder.string() + " cannot be used: " + *problem;
  }
  return std::nullopt;
}

std::optional<std::string> make() {
  for (const fs::path& folder :
       {StateRoot::preferencesDirectory(), StateRoot::cachesDirectory(),
        StateRoot::applicationSupportDirectory(), StateRoot::autostartDirectory()}) {
    Error error;
    if (!makePrivateFolders(folder, &error))
      return "the state folder " + folder.string() +
             " cannot be made: " + error.localizedDescription();
  }
  return std::nullopt;
}

}  // namespace platform::StateFolders
