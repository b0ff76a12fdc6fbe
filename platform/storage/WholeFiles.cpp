#include "platform/storage/WholeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/core/WriteSignals.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

// A link put at a name after its way was walked: walked again at most this
// often (the kernel's bound on links).
constexpr int kMaximumLinkHops = 40;
// A temporary file this old belongs to no write under way, whatever its
// process number says.
constexpr time_t kStaleTemporaryAge = 60 * 60;
constexpr std::string_view kTemporaryInfix = ".tmp-";

void wholeFileError(Error* error, std::int64_t code, const std::filesystem::path& path,
                    const std::string& what) {
  if (!error) return;
  *error = Error(std::string(kCocoaErrorDomain), code,
                 Value::dictionary({{Value(kLocalizedDescriptionKey), Value(what)},
                                    {Value(kFilePathErrorKey), Value(path.string())}}));
}

std::string withReason(const std::string& what, int code) {
  return what + ": " + std::strerror(code) + ".";
}

FileVersion versionOf(const struct stat& status) {
  FileVersion version;
  version.exists = true;
  version.device = status.st_dev;
  version.inode = status.st_ino;
  version.size = status.st_size;
  version.modified = status.st_mtim;
  return version;
}

LinkTrust trustFor(FileOwner owner) {
  return owner == FileOwner::ThisUser ? LinkTrust::UsersOrRoots : LinkTrust::ProtectedLinks;
}

// Whose the file at the end of `asked`'s way, `reached`, is; the file a
// link leads to is named.
std::string belongsToAnother(uid_t owner, const std::filesystem::path& asked,
                             const std::filesystem::path& reached) {
  std::error_code ec;
  const bool same = std::filesystem::absolute(asked, ec).lexically_normal() ==
                    std::filesystem::absolute(reached, ec).lexically_normal();
  return (same ? std::string("The file") : "The file it leads to, " + reached.string() + ",") +
         " belongs to another user, " + describeUser(owner) + ".";
}

// The way to `path` walked for a look (nothing made); nothing when it
// cannot be walked.
std::optional<WalkedPath> walkForALook(const std::filesystem::path& path) {
  return walkToLastEntry(path, LinkTrust::ProtectedLinks, MissingFolders::Refused, nullptr);
}

// "<pid>-<n>" of a temporary file's name; nothing when the rest of the name
// is anything else.
std::optional<pid_t> temporaryWriter(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  long pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  for (char c : rest.substr(dash + 1))
    if (c < '0' || c > '9') return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool isStale(pid_t writer, const struct stat& status) {
  if (::time(nullptr) - status.st_mtim.tv_sec > kStaleTemporaryAge) return true;
  // A write of this process may be under way on another thread.
  if (writer == ::getpid()) return false;
  return ::kill(writer, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporary files of the file `name` in the open folder
// `folder`: only this user's, as another user's file of that name may be
// anything.
void removeStaleTemporaries(int folder, const std::string& name) {
  const std::string prefix = name + std::string(kTemporaryInfix);
  UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return;
  DIR* listing = ::fdopendir(listed.release());
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName = entry->d_name;
    if (entryName.size() > prefix.size() && entryName.substr(0, prefix.size()) == prefix)
      names.emplace_back(entryName);
  }
  ::closedir(listing);
  for (const std::string& temporary : names) {
    const std::optional<pid_t> writer =
        temporaryWriter(std::string_view(temporary).substr(prefix.size()));
    struct stat status {};
    if (!writer || ::fstatat(folder, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || !isStale(*writer, status))
      continue;
    ::unlinkat(folder, temporary.c_str(), 0);
  }
}

// Writes everything; 0 or the errno of the failure. A write past the
// file-size limit answers EFBIG instead of ending the process (WriteSignals.h).
int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  catchWriteSignal(SIGXFSZ);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// 0 or the errno of the failed sync (a failure tests inject included).
int syncToDisk(int fd, const std::filesystem::path& path) {
  if (int code = FileManager::injectedFailure(FileOperation::Sync, path)) return code;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A new name beside the file `name` that no other write of this process
// takes.
std::string temporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return name + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

// Puts the file `from` in place as `to` in the open folder `folder` only
// while no entry has that name: 0, EEXIST when one has, or another errno.
int renameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name made where none is, then
  // the first removed.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// The version of the entry `name` in the open folder `folder`.
FileVersion versionAt(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return versionOf(status);
}

// The file opened for reading at the end of its way; a link put at its name
// since the walk is walked again (its rule applied), up to the kernel's
// bound; `reached` is where the way ended. Invalid with `failure` set
// otherwise.
UniqueFd openToRead(const std::filesystem::path& path, FileOwner owner, WalkFailure* failure,
                    std::filesystem::path* reached) {
  for (int attempt = 0;; ++attempt) {
    std::optional<WalkedPath> walked =
        walkToLastEntry(path, trustFor(owner), MissingFolders::Refused, failure);
    if (!walked) return {};
    *reached = walked->path;
    // Non-blocking, so a FIFO put in the file's place cannot hold the reader.
    UniqueFd fd(::openat(walked->folder.get(), walked->name.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    const int code = fd ? 0 : errno;
    if (fd || code != ELOOP || attempt == kMaximumLinkHops) {
      if (!fd) *failure = {code, {}};
      return fd;
    }
  }
}

}  // namespace

FileVersion currentFileVersion(const std::filesystem::path& path) {
  const std::optional<WalkedPath> walked = walkForALook(path);
  return walked ? versionAt(walked->folder.get(), walked->name) : FileVersion{};
}

std::optional<Data> readFileBytes(const std::filesystem::path& path, Error* error,
                                  std::uintmax_t maxBytes, FileVersion* version, FileOwner owner) {
  if (version) *version = {};
  WalkFailure failure;
  std::filesystem::path reached;
  const int injected = FileManager::injectedFailure(FileOperation::Open, path);
  UniqueFd fd;
  if (injected)
    failure.code = injected;
  else
    fd = openToRead(path, owner, &failure, &reached);
  if (!fd) {
    // A link to a file not made yet is a missing file too.
    if (failure.code == ENOENT) {
      wholeFileError(error, kFileReadNoSuchFileError, path, "The file does not exist.");
    } else if (!failure.words.empty()) {
      wholeFileError(error, kFileReadUnknownError, path,
                     "The file could not be opened: " + failure.words + ".");
    } else {
      wholeFileError(error, kFileReadUnknownError, path,
                     withReason("The file could not be opened", failure.code));
    }
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    wholeFileError(error, kFileReadUnknownError, path,
                   withReason("The file could not be read", errno));
    return std::nullopt;
  }
  if (owner == FileOwner::ThisUser && status.st_uid != ::geteuid()) {
    wholeFileError(error, kFileReadUnknownError, path,
                   belongsToAnother(status.st_uid, path, reached));
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    wholeFileError(error, kFileReadUnknownError, path, "The path is no file.");
    return std::nullopt;
  }
  std::optional<Data> bytes = readDescriptorBytes(fd.get(), maxBytes);
  if (!bytes && errno == EFBIG) {
    wholeFileError(error, kFileReadTooLargeError, path, "The file is too large.");
  } else if (!bytes) {
    wholeFileError(error, kFileReadUnknownError, path,
                   withReason("The file could not be read", errno));
  } else if (version) {
    *version = versionOf(status);
  }
  return bytes;
}

std::optional<Data> readDescriptorBytes(int fd, std::uintmax_t maxBytes) {
  Data bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::uintmax_t>(got) > maxBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

namespace {

Replacement replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    const FileVersion* expected, MissingFolders folders, FileOwner owner,
                    Error* error, FileVersion* written) {
  auto failed = [&](const std::string& what, int code) {
    wholeFileError(error, kFileWriteUnknownError, path, withReason(what, code));
    return Replacement::Failed;
  };
  auto refused = [&](const std::string& what) {
    wholeFileError(error, kFileWriteUnknownError, path, what);
    return Replacement::Failed;
  };
  WalkFailure failure;
  const std::optional<WalkedPath> walked =
      walkToLastEntry(path, trustFor(owner), folders, &failure);
  if (!walked && failure.code == ENOENT && folders == MissingFolders::Refused)
    return refused(failure.words);
  if (!walked) return refused("The file could not be written: " + failure.words + ".");
  if (walked->name == ".") return failed("The file could not be written", EISDIR);
  const int folder = walked->folder.get();
  const std::string& name = walked->name;
  const std::filesystem::path target = walked->path;
  removeStaleTemporaries(folder, name);

  struct stat existing {};
  bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // Where others may write, anyone may make the file first: a new file is
  // put in place only while the name is still free (as O_EXCL would make
  // it), so one made first by someone else is never taken for it.
  const bool madeNew = !exists && walked->folderOpenToOthers;
  if (exists && owner == FileOwner::ThisUser && existing.st_uid != ::geteuid())
    return refused(belongsToAnother(existing.st_uid, path, target));

  // An existing file's permission bits are kept, set outright; a new file
  // gets the usual ones, which only the umask (process-wide, never read)
  // knows.
  const bool keepsMode = exists && S_ISREG(existing.st_mode);
  const mode_t mode = keepsMode ? existing.st_mode & 0777 : 0666;
  const std::string temporaryName = temporaryNameFor(name);
  const std::filesystem::path temporary = target.parent_path() / temporaryName;
  UniqueFd fd(::openat(folder, temporaryName.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failed("The file could not be written", errno);
  auto discard = [&](const std::string& what, int failure) {
    ::unlinkat(folder, temporaryName.c_str(), 0);
    return failed(what, failure);
  };
  int code = 0;
  if (keepsMode && ::fchmod(fd.get(), mode) != 0)
    return discard("The file's mode could not be kept", errno);
  if ((code = writeAll(fd.get(), bytes)) != 0)
    return discard("The file could not be written", code);
  if ((code = syncToDisk(fd.get(), temporary)) != 0)
    return discard("The file could not be written to the disk", code);
  // Looked at as late as can be: a change made during the write above is
  // seen, and only one made in the moment to the rename is not.
  if (expected && versionAt(folder, name) != *expected) {
    ::unlinkat(folder, temporaryName.c_str(), 0);
    return Replacement::ChangedMeanwhile;
  }
  if (madeNew) {
    if ((code = renameNoReplace(folder, temporaryName, name)) == EEXIST) {
      ::unlinkat(folder, temporaryName.c_str(), 0);
      if (expected) return Replacement::ChangedMeanwhile;
      return failed("The file was made by someone else meanwhile", code);
    }
    if (code != 0) return discard("The file could not be made", code);
  } else if (::renameat(folder, temporaryName.c_str(), folder, name.c_str()) != 0) {
    return discard("The file could not be replaced", errno);
  }
  // The rename itself lasts only once the folder is synced.
  UniqueFd folderFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) return failed("The file's folder could not be opened", errno);
  if ((code = syncToDisk(folderFd.get(), target.parent_path())) != 0)
    return failed("The file's folder could not be written to the disk", code);
  struct stat status {};
  if (written && ::fstat(fd.get(), &status) == 0) *written = versionOf(status);
  return Replacement::Written;
}

}  // namespace

bool writeFileBytesAtomically(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, Error* error,
                              FileVersion* written, MissingFolders folders) {
  return replace(path, bytes, nullptr, folders, FileOwner::Anyone, error, written) ==
         Replacement::Written;
}

Replacement replaceFileIfUnchanged(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes, const FileVersion& expected,
                                   Error* error, FileVersion* written, FileOwner owner) {
  return replace(path, bytes, &expected, MissingFolders::Made, owner, error, written);
}

std::optional<timespec> lastChangeAt(const std::filesystem::path& path) {
  const std::optional<WalkedPath> walked = walkForALook(path);
  if (!walked) return std::nullopt;
  struct stat status {};
  if (::fstatat(walked->folder.get(), walked->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
      ::fstat(walked->folder.get(), &status) == 0)
    return status.st_mtim;
  return std::nullopt;
}

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
  if (const std::optional<WalkedPath> walked = walkForALook(path))
    removeStaleTemporaries(walked->folder.get(), walked->name);
}

}  // namespace platform
