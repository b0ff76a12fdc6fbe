// The walk from an open folder down to a folder below it one name at a time,
// never through a link, and the reading of a link met on the way: the file
// layers that write where others could plant links (archive extraction, tree
// copies made as root) work from such descriptors, never by path.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The names in an open folder, read one at a time (never listed whole, so
// memory stays the same whatever they are), "." and ".." left out, through
// a descriptor of their own: the folder's own stays usable for openat.
class FolderNames {
 public:
  explicit FolderNames(int folder) : FolderNames(UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0))) {}
  // Reads the folder through `folder` itself, which folder() then gives.
  explicit FolderNames(UniqueFd folder) {
    if (!folder.isValid()) {
      error_ = errno;
      return;
    }
    stream_.reset(::fdopendir(folder.get()));
    if (stream_) {
      folder.release();
    } else {
      error_ = errno;
    }
  }
  bool isValid() const { return stream_ != nullptr; }
  // The folder's descriptor, for looking at its names (-1 when invalid).
  int folder() const { return stream_ ? ::dirfd(stream_.get()) : -1; }
  // The next name; nullptr at the end, or on a failure (error() is then set).
  const char* next() {
    if (!stream_) return nullptr;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream_.get());
      if (!entry) {
        error_ = errno;
        return nullptr;
      }
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        return entry->d_name;
    }
  }
  // The errno of the failure that ended the names; 0 at their end.
  int error() const { return error_; }
  // From the first name again.
  void rewind() {
    if (stream_) ::rewinddir(stream_.get());
    error_ = 0;
  }
  // Where the reading is, and back there (in this folder, read through
  // another descriptor too: its names come on from there, or, where the file
  // system cannot tell, some are passed over or met again).
  long position() const { return stream_ ? ::telldir(stream_.get()) : 0; }
  void seek(long position) {
    if (stream_) ::seekdir(stream_.get(), position);
  }

 private:
  struct Closer {
    void operator()(DIR* stream) const { ::closedir(stream); }
  };
  std::unique_ptr<DIR, Closer> stream_;
  int error_ = 0;
};

// What an item is, whatever name it has: its device, inode and birth time
// (nanoseconds; 0 where the file system keeps none). An inode number may
// be taken again by a later item; with the birth time it is not the same.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t birth = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of `name` in the open folder `folder` (a link itself, never
// followed), or, with an empty name, of the item open as `folder` (a
// descriptor opened with O_PATH too). Nothing, errno set, on a failure.
inline std::optional<FileIdentity> fileIdentityAt(int folder, const char* name) {
  struct statx st {};
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(folder, name, flags, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  FileIdentity identity;
  identity.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.inode = st.stx_ino;
  if (st.stx_mask & STATX_BTIME) {
    identity.birth = st.stx_btime.tv_sec * 1'000'000'000LL + st.stx_btime.tv_nsec;
  }
  return identity;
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
