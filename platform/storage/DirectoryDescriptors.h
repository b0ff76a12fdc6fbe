// The walk from an open folder down to a folder below it one name at a time,
// never through a link, and the reading of a link met on the way: the file
// layers that write where others could plant links (archive extraction, tree
// copies made as root) work from such descriptors, never by path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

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

// Whether this thread's rights lead from the open folder `root` through
// `names` (one name at a time, never through a link) to the open folder
// `held`, and into it: a privileged process holds folders with its own
// rights and asks this before it acts in one with a user's. False, errno
// set, when a name cannot be passed or the way leads elsewhere (ENOENT).
inline bool reachesHeldFolder(int root, std::span<const std::string> names, int held) {
  UniqueFd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const std::string& name : names) {
    if (!at.isValid()) return false;
    at = UniqueFd(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  // Looking "." up needs the right to enter the folder itself.
  if (at.isValid()) at = UniqueFd(::openat(at.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat reached {};
  struct stat wanted {};
  if (!at.isValid() || ::fstat(at.get(), &reached) != 0 || ::fstat(held, &wanted) != 0) {
    return false;
  }
  if (reached.st_dev != wanted.st_dev || reached.st_ino != wanted.st_ino) {
    errno = ENOENT;
    return false;
  }
  return true;
}

// Opens the folder at an absolute path from "/" one name at a time, never
// through a link; a path with "." or ".." in it is refused (EINVAL).
inline UniqueFd openDirectoryAtPathWithoutLinks(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    errno = EINVAL;
    return UniqueFd();
  }
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!current.isValid()) break;
    if (part.empty()) continue;  // a trailing "/"
    if (part == "." || part == "..") {
      errno = EINVAL;
      return UniqueFd();
    }
    current = openDirectoryBeneath(current.get(), part.c_str());
  }
  return current;
}

// The target of the link `name` in the open folder `folder`, which its lstat
// gave as `size` bytes long. Nothing, errno set, when it cannot be read; a
// link that grew since (EAGAIN) or reads empty is nothing too.
inline std::optional<std::string> readLinkBeneath(int folder, const char* name, off_t size) {
  std::string target(static_cast<std::size_t>(size) + 1, '\0');
  const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
  if (length < 0) return std::nullopt;
  if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
    errno = EAGAIN;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// A path that reaches an item through a folder held open ("/proc/self/fd/
// <n>/<name>", as the privileged tool runs its checked steps) written with
// the folder's present location; other paths as they are. Only for what is
// shown or where an item's volume is looked up: acting on the item goes
// through the held path itself.
inline std::filesystem::path locationOfHeldPath(const std::filesystem::path& path) {
  static constexpr std::string_view kHeld = "/proc/self/fd/";
  const std::string text = path.string();
  if (text.compare(0, kHeld.size(), kHeld) != 0) return path;
  const std::size_t end = text.find('/', kHeld.size());
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::read_symlink(text.substr(0, end), ec);
  if (ec || !folder.is_absolute()) return path;
  return end == std::string::npos ? folder : folder / text.substr(end + 1);
}

}  // namespace platform
