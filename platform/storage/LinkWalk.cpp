/*
 * Walks a path one name at a time, following links itself, and answers the open folder that holds
 * the last entry together with that entry's name. `pending` holds the names still to go: a link
 * puts the parts of its target at the front, and a folder made on the way is queued again. Each
 * lookup is relative to the descriptor in `current`, so renaming a folder already passed does not
 * divert the walk. The last entry is looked at but not opened, and need not exist.
 */
#include "platform/storage/LinkWalk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/core/UserDatabase.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/PrivateFolders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Links followed on one walk at most (the kernel's own bound).
constexpr int kMaximumLinkHops = 40;
// Names looked at on one walk at most: a folder made and removed again by
// someone else, over and over, ends the walk too.
constexpr int kMaximumSteps = 1 << 16;

// A folder reached on the walk, with what the rule asks of it.
struct Folder {
  UniqueFd fd;
  fs::path path;
  struct stat status {};
  bool openToOthers = false;
};

// When this answers nothing, walkToLastEntry reports errno, which comes from the open that made
// `fd` or from fstat. Owner and mode are read from the descriptor, so they describe the folder
// actually held.
std::optional<Folder> hold(UniqueFd fd, fs::path path) {
  Folder folder{std::move(fd), std::move(path), {}, false};
  if (!folder.fd || ::fstat(folder.fd.get(), &folder.status) != 0) return std::nullopt;
  folder.openToOthers = othersMayWriteFolder(folder.fd.get(), folder.status);
  return folder;
}

// O_PATH needs no read permission on the folder and is enough for the *at calls. A relative walk
// starts with an empty path, so its messages stay relative too.
std::optional<Folder> start(bool absolute) {
  return hold(UniqueFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
              absolute ? fs::path("/") : fs::path());
}

bool onProcFileSystem(int folder) {
  struct statfs system {};
  return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Why the link `name` (owned by `owner`) in `in` is not followed; nothing
// when it is.
std::optional<std::string> linkRefusal(const Folder& in, const fs::path& link, uid_t owner,
                                       LinkTrust trust) {
  // The caller's own links pass in any folder. In a folder owned by root that others may write, a
  // link of root passes the last test because it belongs to the folder's owner, while a link of
  // some third user is refused.
  const uid_t self = ::geteuid();
  if (owner == self) return std::nullopt;
  if (trust == LinkTrust::UsersOrRoots && owner != 0)
    return link.string() + " is a link of another user, " + describeUser(owner);
  if (in.openToOthers && owner != in.status.st_uid)
    return link.string() + " is a link of " + describeUser(owner) + " in " +
           (in.path.empty() ? std::string(".") : in.path.string()) +
           ", a folder others may write, and is not followed";
  return std::nullopt;
}

}  // namespace

std::string describeUser(uid_t uid) {
  const std::optional<UserDatabase::User> user = UserDatabase::user(uid);
  if (user && !user->name.empty()) return "user " + user->name + " (" + std::to_string(uid) + ")";
  return "user " + std::to_string(uid);
}

std::optional<WalkedPath> walkToLastEntry(const fs::path& path, LinkTrust trust,
                                          MissingFolders folders, WalkFailure* failure) {
  auto fail = [&](int code, std::string words) -> std::optional<WalkedPath> {
    if (failure) *failure = {code, std::move(words)};
    return std::nullopt;
  };
  auto cannot = [&](const fs::path& at, int code) {
    return fail(code, at.string() + ": " + std::strerror(code));
  };
  std::deque<std::string> pending;
  // "a/b" gives a, b. "a/" gives a and an empty part, to which "." is added; the loop skips the
  // empty part and ends at the ".".
  for (const auto& part : path.relative_path()) pending.push_back(part.string());
  // "dir/" and "dir/." name the folder itself.
  if (pending.empty() || pending.back().empty()) pending.push_back(".");
  std::optional<Folder> current = start(path.is_absolute());
  if (!current) return cannot(path.is_absolute() ? "/" : ".", errno);
  int hops = 0;
  for (int steps = 0; !pending.empty(); ++steps) {
    if (steps > kMaximumSteps) return fail(ELOOP, path.string() + " cannot be walked to its end");
    std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part.empty() || (part == "." && !last)) continue;
    const fs::path next = current->path / part;
    if (part == "." || part == "..") {
      // Leaves `pending` empty, which the end of the function reads as the folder itself.
      if (last && part == ".") break;
      current = hold(
          UniqueFd(::openat(current->fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
          part == ".." ? current->path.parent_path() : current->path);
      if (!current) return cannot(next, errno);
      // A path ending in ".." names a folder too, so one more "." lets the loop end as it does for
      // "dir/".
      if (last) pending.push_back(".");
      continue;
    }
    struct stat entry {};
    if (::fstatat(current->fd.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return cannot(next, errno);
      // A missing last entry is no error: the name goes back for the result, and the caller
      // decides what to do about it.
      if (last) {
        pending.push_back(part);
        break;
      }
      if (folders == MissingFolders::Refused) {
        // Named as the folder the last entry would be in.
        fs::path wanted = next;
        // For a/b/c/file with b missing, `next` is a/b and `pending` holds c and file. The loop
        // adds all but the last name, so the message speaks of a/b/c.
        for (std::size_t i = 0; i + 1 < pending.size(); ++i) wanted /= pending[i];
        return fail(ENOENT,
                    "The folder " + wanted.lexically_normal().string() + " does not exist.");
      }
      const int code = makePrivateFolderAt(current->fd.get(), part.c_str());
      // EEXIST means something appeared under the name since fstatat. It is accepted here because
      // the next round examines it like any other entry, link checks included.
      if (code != 0 && code != EEXIST) return cannot(next, code);
      pending.push_front(part);  // looked at again, as made (or as made meanwhile)
      continue;
    }
    if (S_ISLNK(entry.st_mode)) {
      // The 40th link is still followed and the 41st ends the walk.
      if (++hops > kMaximumLinkHops) return fail(ELOOP, next.string() + " is a loop of links");
      if (auto refusal = linkRefusal(*current, next, entry.st_uid, trust))
        return fail(EACCES, *refusal);
      // A descriptor's name in /proc leads to the very folder open, not to
      // the path its text shows: the kernel follows it.
      if (!last && onProcFileSystem(current->fd.get())) {
        current = hold(
            UniqueFd(::openat(current->fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
            next);
        if (!current) return cannot(next, errno);
        continue;
      }
      std::array<char, PATH_MAX> target{};
      const ssize_t length =
          ::readlinkat(current->fd.get(), part.c_str(), target.data(), target.size());
      if (length < 0) return cannot(next, errno);
      // readlinkat cuts a long target off silently and adds no terminating zero, so a completely
      // filled buffer may hold only part of it.
      if (static_cast<std::size_t>(length) >= target.size()) return cannot(next, ENAMETOOLONG);
      const fs::path to(std::string(target.data(), static_cast<std::size_t>(length)));
      std::vector<std::string> parts;
      for (const auto& p : to.relative_path()) parts.push_back(p.string());
      // A link to "dir/" names the folder itself.
      if (last && (parts.empty() || parts.back().empty())) parts.push_back(".");
      // With c still pending, a link to ../x/y leaves "..", x, y, c. A relative target starts from
      // the folder that holds the link, so `current` stays; an absolute one restarts at "/".
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (to.is_absolute()) {
        current = start(true);
        if (!current) return cannot("/", errno);
      }
      continue;
    }
    if (last) {
      pending.push_back(part);
      break;
    }
    if (!S_ISDIR(entry.st_mode)) return cannot(next, ENOTDIR);
    // The entry may have been replaced since fstatat. O_NOFOLLOW with O_DIRECTORY makes the open
    // fail if it is a link by now, so no link gets past linkRefusal this way.
    current = hold(UniqueFd(::openat(current->fd.get(), part.c_str(),
                                     O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                   next);
    if (!current) return cannot(next, errno);
  }
  WalkedPath walked;
  // `pending` is empty after a final "." and otherwise holds just the last name, put back before
  // the loop was left.
  walked.name = pending.empty() ? std::string(".") : pending.back();
  walked.path = walked.name == "." ? current->path : current->path / walked.name;
  walked.folderOwner = current->status.st_uid;
  walked.folderOpenToOthers = current->openToOthers;
  walked.folder = std::move(current->fd);
  return walked;
}

}  // namespace platform
