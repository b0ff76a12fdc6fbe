#include "platform/storage/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/core/AsciiCase.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/TreeRemoval.h"

namespace platform {
namespace {

LockedState<FileManager::FailureInjector>& failureInjector() {
  static NoDestructor<LockedState<FileManager::FailureInjector>> instance;
  return *instance;
}

// Whether an injector is set: a walk over many entries then names each, and
// otherwise spends nothing on it.
std::atomic<bool>& injecting() {
  static std::atomic<bool> set{false};
  return set;
}

Date dateFromTimespec(const timespec& ts) {
  return Date{static_cast<double>(ts.tv_sec) - kUnixToReferenceDate +
              static_cast<double>(ts.tv_nsec) / 1e9};
}

timespec timespecFromDate(Date date) {
  const double unix = date.timeIntervalSinceReferenceDate + kUnixToReferenceDate;
  timespec ts{};
  double whole = std::floor(unix);
  ts.tv_sec = static_cast<time_t>(whole);
  ts.tv_nsec = static_cast<long>(std::lround((unix - whole) * 1e9));
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

bool failWith(Error* error, int code, const std::filesystem::path& path) {
  if (error) *error = posixFileError(code, path);
  return false;
}

// The injected failure of a step, stored as its error.
bool injected(FileOperation operation, const std::filesystem::path& path, Error* error) {
  const int code = FileManager::injectedFailure(operation, path);
  if (code == 0) return false;
  failWith(error, code, path);
  return true;
}

// Acting as root, a regular file with a second name is neither read nor
// changed: that name may be one a user gave a file only root may touch,
// from anywhere outside what the operation was meant for.
bool isHardLinkedFileActingAsRoot(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1 && ScopedActingUser::fileSystemUser() == 0;
}

// Writes `from`'s bytes [offset, end) at the same offsets of `to`.
bool copyRange(int from, int to, off_t offset, off_t end) {
  std::array<char, 1 << 16> buffer;
  while (offset < end) {
    const auto wanted = static_cast<size_t>(std::min<off_t>(end - offset, buffer.size()));
    const ssize_t got = ::pread(from, buffer.data(), wanted, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;  // the file shrank meanwhile
    ssize_t written = 0;
    while (written < got) {
      const ssize_t n = ::pwrite(to, buffer.data() + written, static_cast<size_t>(got - written),
                                 offset + written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      written += n;
    }
    offset += got;
  }
  return true;
}

// Takes `bytes` from what a copy may still write; EFBIG when they do not fit.
bool takeFromRoom(std::uint64_t* room, off_t bytes) {
  if (static_cast<std::uint64_t>(bytes) > *room) {
    errno = EFBIG;
    return false;
  }
  *room -= static_cast<std::uint64_t>(bytes);
  return true;
}

// Copies the file's data regions only (SEEK_DATA / SEEK_HOLE), so its holes
// stay holes in the copy instead of being written out as zeros; a file
// system that cannot tell holes is copied whole. The data copied counts
// against `room` (holes take no room).
bool copyFileContents(int from, int to, std::uint64_t* room) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return false;
  const off_t size = st.st_size;
  for (off_t offset = 0; offset < size;) {
    const off_t data = ::lseek(from, offset, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) {
      if (errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
      if (!takeFromRoom(room, size - offset) || !copyRange(from, to, offset, size)) return false;
      break;
    }
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!takeFromRoom(room, hole - data) || !copyRange(from, to, data, hole)) return false;
    offset = hole;
  }
  return ::ftruncate(to, size) == 0;
}

// What a copy may still do: the data it may write, the entries it may make.
struct CopyRoom {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
  std::size_t depth = 0;  // the deepest an entry may lie below the top
};

// Copies the item `name` of the open folder `fromFolder` (recursively) to
// `toName` in the open folder `toFolder`, where nothing is; errno on failure.
// Each item is looked at and opened relative to its open folder, never
// through a link, and what is copied is what was opened: a link planted or
// swapped in while the copy runs is copied as a link or fails the copy. The
// copy never gets set-user-id, set-group-id or sticky bits. A folder's names
// are read one at a time as they are copied, and nothing is kept of one
// once it is copied (`fromPath`, the item's path, grows and shrinks in
// place). Past the room's entries or depth it fails with E2BIG, past its
// bytes with EFBIG.
int copyEntry(int fromFolder, const char* name, int toFolder, const char* toName,
              std::string& fromPath, std::size_t depth, CopyRoom* room) {
  if (depth > room->depth || room->entries == 0) return E2BIG;
  --room->entries;
  struct stat st {};
  if (::fstatat(fromFolder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (injecting()) {
    if (int code = FileManager::injectedFailure(FileOperation::Copy, fromPath)) return code;
  }
  if (S_ISLNK(st.st_mode)) {
    const std::optional<std::string> target = readLinkBeneath(fromFolder, name, st.st_size);
    if (!target) return errno;
    if (::symlinkat(target->c_str(), toFolder, toName) != 0) return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(toFolder, toName, times, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    UniqueFd source = openDirectoryBeneath(fromFolder, name);
    if (!source.isValid() || ::fstat(source.get(), &st) != 0) return errno;
    if (::mkdirat(toFolder, toName, 0700) != 0) return errno;
    const UniqueFd target = openDirectoryBeneath(toFolder, toName);
    if (!target.isValid()) return errno;
    FolderNames children(std::move(source));
    if (!children.isValid()) return children.error();
    const std::size_t length = fromPath.size();
    while (const char* child = children.next()) {
      fromPath.append("/").append(child);
      const int code =
          copyEntry(children.folder(), child, target.get(), child, fromPath, depth + 1, room);
      fromPath.resize(length);
      if (code != 0) return code;
    }
    if (children.error() != 0) return children.error();
    if (::fchmod(target.get(), st.st_mode & 0777) != 0) return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(target.get(), times);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  // Non-blocking: a FIFO swapped in for the file must not hang the copy.
  const UniqueFd in(::openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.isValid() || ::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  if (isHardLinkedFileActingAsRoot(st)) return EPERM;
  const UniqueFd out(
      ::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.isValid()) return errno;
  if (!copyFileContents(in.get(), out.get(), &room->bytes)) return errno ? errno : EIO;
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  return 0;
}

// The open folder holding the item at `path` and the item's name in it.
std::optional<std::pair<UniqueFd, std::string>> openContainingFolder(
    const std::filesystem::path& path) {
  std::filesystem::path clean = path.lexically_normal();
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  const std::string name = clean.filename().string();
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return std::nullopt;
  }
  const std::filesystem::path folder = clean.has_parent_path() ? clean.parent_path() : ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return std::nullopt;
  return std::make_pair(std::move(fd), name);
}

// One change applied to an entry held as `entry` (O_PATH, never followed),
// whose status is `st`, lying as `name` in the open folder `dirfd`.
using EntryChange = int (*)(int dirfd, const char* name, int entry, const struct stat& st,
                            const void* argument);

// The entry itself (a link is not followed), held so that what was looked at
// is what changes. Acting as root, a regular file with more than one link is
// refused (EPERM): its other names may lie anywhere, outside what the change
// was meant for.
UniqueFd openEntryToChange(int dirfd, const char* name, struct stat* st, int* code) {
  UniqueFd entry(::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.isValid() || ::fstat(entry.get(), st) != 0) {
    *code = errno;
    return UniqueFd();
  }
  if (isHardLinkedFileActingAsRoot(*st)) {
    *code = EPERM;
    return UniqueFd();
  }
  *code = 0;
  return entry;
}

int ownerChange(int, const char*, int entry, const struct stat&, const void* argument) {
  const auto* ids = static_cast<const std::pair<uid_t, gid_t>*>(argument);
  return ::fchownat(entry, "", ids->first, ids->second, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int modeChange(int dirfd, const char* name, int entry, const struct stat& st,
               const void* argument) {
  if (S_ISLNK(st.st_mode)) return 0;  // a link has no mode of its own
  const auto mode = *static_cast<const std::uint16_t*>(argument);
  // The held entry's own inode, through its descriptor's /proc name.
  const std::string held = "/proc/self/fd/" + std::to_string(entry);
  if (::chmod(held.c_str(), mode) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc: the item opened again by its name (never through a link)
  // and changed only while it is still the entry checked above.
  UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? ENOTSUP : errno;
  struct stat again {};
  if (::fstat(fd.get(), &again) != 0) return errno;
  if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) return EAGAIN;
  return ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
}

// A folder of root's (or this process's user) that nobody else may write:
// nobody but root put anything in it.
bool isSystemsAlone(int folder, const struct stat& st) {
  return isSystemUser(st.st_uid) && !othersMayWriteFolder(folder, st);
}

struct Walk {
  FileOperation operation;
  EntryChange change;
  const void* argument;
  const FileManager::WalkErrorHandler* handler;
  bool actingAsRoot = false;
  std::optional<Error> firstFailure;

  void fail(const std::filesystem::path& path, int code) {
    Error error = posixFileError(code, path);
    if (*handler) (*handler)(path, error);
    if (!firstFailure) firstFailure = std::move(error);
  }

  // Changes everything inside the open folder, its names read one at a
  // time. `wayIsSystems`: every folder from the top down to this one is
  // root's alone. Acting as root, a folder is changed only once everything
  // in it was (its owner given away first, its new owner could put what it
  // likes in it meanwhile), and an entry of root's is changed only on such
  // a way: through any other folder, whoever may write it could have put the
  // entry there from anywhere, as with a file's second name.
  void below(UniqueFd folder, const std::filesystem::path& folderPath, int depth,
             bool wayIsSystems) {
    FolderNames names(std::move(folder));
    if (!names.isValid()) return fail(folderPath, names.error());
    while (const char* name = names.next()) {
      const std::filesystem::path path = folderPath / name;
      if (int code = FileManager::injectedFailure(operation, path)) {
        fail(path, code);
        continue;
      }
      struct stat st {};
      int code = 0;
      const UniqueFd entry = openEntryToChange(names.folder(), name, &st, &code);
      if (code == 0 && actingAsRoot && isSystemUser(st.st_uid) && !wayIsSystems) code = EPERM;
      if (code != 0) {
        fail(path, code);
        continue;
      }
      const bool folderFirst = !actingAsRoot;
      if (folderFirst || !S_ISDIR(st.st_mode)) {
        if (int failed = change(names.folder(), name, entry.get(), st, argument)) {
          fail(path, failed);
          continue;
        }
      }
      if (!S_ISDIR(st.st_mode)) continue;
      enter(entry.get(), st, path, depth + 1, wayIsSystems);
      if (!folderFirst) {
        if (int failed = change(names.folder(), name, entry.get(), st, argument)) {
          fail(path, failed);
        }
      }
    }
    if (names.error() != 0) fail(folderPath, names.error());
  }

  // Walks the folder held as `entry` (status `st`, as it was before any
  // change), `depth` below the top.
  void enter(int entry, const struct stat& st, const std::filesystem::path& path, int depth,
             bool wayIsSystems) {
    if (depth > FileManager::kMaxWalkDepth) return fail(path, ELOOP);
    if (int code = FileManager::injectedFailure(FileOperation::ListDirectory, path)) {
      return fail(path, code);
    }
    // The very folder held, never its name again.
    UniqueFd inside(::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!inside.isValid()) return fail(path, errno);
    const bool systems = wayIsSystems && isSystemsAlone(inside.get(), st);
    below(std::move(inside), path, depth, systems);
  }
};

bool changeTree(const std::filesystem::path& path, bool recursive, FileOperation operation,
                EntryChange change, const void* argument,
                const FileManager::WalkErrorHandler& handler, const FileIdentity* expected,
                Error* error) {
  if (injected(operation, path, error)) return false;
  std::optional<std::pair<UniqueFd, std::string>> at = openContainingFolder(path);
  if (!at) return failWith(error, errno, path);
  struct stat st {};
  int code = 0;
  const UniqueFd top = openEntryToChange(at->first.get(), at->second.c_str(), &st, &code);
  if (code != 0) return failWith(error, code, path);
  if (expected && fileIdentityAt(top.get(), "") != *expected) return failWith(error, ENOENT, path);
  Walk walk{operation,   change, argument, &handler, ScopedActingUser::fileSystemUser() == 0,
            std::nullopt};
  // Acting as root the top goes last, as every folder below it does.
  const bool topFirst = !walk.actingAsRoot || !recursive || !S_ISDIR(st.st_mode);
  if (topFirst) {
    if (int failed = change(at->first.get(), at->second.c_str(), top.get(), st, argument)) {
      return failWith(error, failed, path);
    }
  }
  if (recursive && S_ISDIR(st.st_mode)) walk.enter(top.get(), st, path, 0, true);
  if (!topFirst) {
    if (int failed = change(at->first.get(), at->second.c_str(), top.get(), st, argument)) {
      walk.fail(path, failed);
    }
  }
  if (walk.firstFailure) {
    if (error) *error = *walk.firstFailure;
    return false;
  }
  return true;
}

// The nearest ancestor of the path (or the path) that exists.
std::filesystem::path existingAncestor(std::filesystem::path path) {
  std::error_code ec;
  path = std::filesystem::absolute(locationOfHeldPath(path), ec).lexically_normal();
  while (!path.empty()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
    if (path == path.root_path()) break;
    path = path.parent_path();
  }
  return "/";
}

bool sameDevice(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A folder of ours for temporary items: made 0700 when missing; refused when
// it is a link, not a folder, or someone else's.
bool privateFolder(const std::filesystem::path& path, Error* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failWith(error, errno, path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failWith(error, errno, path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
    return failWith(error, EPERM, path);
  }
  return true;
}

}  // namespace

Error posixFileError(int code, const std::filesystem::path& path) {
  Dictionary info;
  info[Value(std::string(kLocalizedDescriptionKey))] = Value(std::string(std::strerror(code)));
  if (!path.empty()) info[Value(std::string(kFilePathErrorKey))] = Value(path.string());
  return Error(std::string(kPOSIXErrorDomain), code, Value(std::move(info)));
}

int FileManager::injectedFailure(FileOperation operation, const std::filesystem::path& path) {
  FailureInjector injector;
  {
    auto [current, lock] = failureInjector().lock();
    injector = current;
  }
  return injector ? injector(operation, path) : 0;
}

FileManager::ScopedFailureInjectionForTesting::ScopedFailureInjectionForTesting(
    FailureInjector injector) {
  auto [current, lock] = failureInjector().lock();
  previous_ = std::exchange(current, std::move(injector));
  injecting() = static_cast<bool>(current);
}

FileManager::ScopedFailureInjectionForTesting::~ScopedFailureInjectionForTesting() {
  auto [current, lock] = failureInjector().lock();
  current = std::move(previous_);
  injecting() = static_cast<bool>(current);
}

bool FileManager::fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory) {
  struct stat st {};
  const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

std::optional<FileAttributes> FileManager::attributesOfItemAtPath(const std::filesystem::path& path,
                                                                  Error* error, bool followLink) {
  if (injected(FileOperation::Status, path, error)) return std::nullopt;
  struct stat st {};
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    failWith(error, errno, path);
    return std::nullopt;
  }
  FileAttributes attributes;
  attributes.type = S_ISREG(st.st_mode)   ? FileType::Regular
                    : S_ISDIR(st.st_mode) ? FileType::Directory
                    : S_ISLNK(st.st_mode) ? FileType::SymbolicLink
                                          : FileType::Other;
  attributes.owner = st.st_uid;
  attributes.group = st.st_gid;
  attributes.mode = static_cast<std::uint16_t>(st.st_mode & 07777);
  attributes.size = static_cast<std::uint64_t>(st.st_size);
  attributes.device = st.st_dev;
  attributes.modificationDate = dateFromTimespec(st.st_mtim);
  attributes.accessDate = dateFromTimespec(st.st_atim);
  return attributes;
}

bool FileManager::removeItemAtPath(const std::filesystem::path& path, Error* error) {
  if (injected(FileOperation::Remove, path, error)) return false;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    return failWith(error, path.empty() ? ENOENT : errno, path);
  }
  std::optional<std::pair<UniqueFd, std::string>> item = openContainingFolder(path);
  if (!item) return failWith(error, errno, path);
  if (int code = removeTreeBeneath(item->first.get(), item->second.c_str())) {
    return failWith(error, code, path);
  }
  return true;
}

bool FileManager::moveItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                                 Error* error, std::uint64_t maxCopiedBytes) {
  if (injected(FileOperation::Move, from, error)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // A file system without the no-replace rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return failWith(error, EEXIST, to);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    code = errno;
  }
  if (code != EXDEV) return failWith(error, code, code == EEXIST ? to : from);
  if (!copyItemAtPath(from, to, error, maxCopiedBytes)) return false;
  return removeItemAtPath(from, error);
}

bool FileManager::copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                                 Error* error, std::uint64_t maxBytes) {
  CopyBounds bounds;
  bounds.maxBytes = maxBytes;
  return copyItemAtPath(from, to, error, bounds);
}

bool FileManager::copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                                 Error* error, const CopyBounds& bounds) {
  if (injected(FileOperation::Copy, from, error)) return false;
  std::optional<std::pair<UniqueFd, std::string>> source = openContainingFolder(from);
  if (!source) return failWith(error, errno, from);
  std::optional<std::pair<UniqueFd, std::string>> target = openContainingFolder(to);
  if (!target) return failWith(error, errno, to);
  struct stat st {};
  if (::fstatat(source->first.get(), source->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failWith(error, errno, from);
  }
  if (::fstatat(target->first.get(), target->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return failWith(error, EEXIST, to);
  }
  CopyRoom room{bounds.maxBytes, bounds.maxEntries, bounds.maxDepth};
  std::string fromPath = from.string();
  if (int code = copyEntry(source->first.get(), source->second.c_str(), target->first.get(),
                           target->second.c_str(), fromPath, 0, &room)) {
    if (code != EEXIST) removeTreeBeneath(target->first.get(), target->second.c_str());
    return failWith(error, code, from);
  }
  return true;
}

bool FileManager::createDirectoryAtPath(const std::filesystem::path& path, bool intermediates,
                                        mode_t mode, Error* error) {
  if (injected(FileOperation::CreateDirectory, path, error)) return false;
  if (!intermediates) {
    return ::mkdir(path.c_str(), mode) == 0 || failWith(error, errno, path);
  }
  std::filesystem::path current;
  for (const auto& part : path.lexically_normal()) {
    current /= part;
    if (::mkdir(current.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return failWith(error, errno, current);
  }
  bool isDirectory = false;
  if (!fileExistsAtPath(path, &isDirectory) || !isDirectory) return failWith(error, ENOTDIR, path);
  return true;
}

bool FileManager::createFileAtPath(const std::filesystem::path& path, const Data& contents,
                                   Error* error, mode_t mode) {
  if (injected(FileOperation::CreateFile, path, error)) return false;
  std::string temporaryName = path.filename().string();
  temporaryName.insert(0, 1, '.');
  temporaryName.append(".XXXXXX");
  std::string pattern = (path.parent_path() / temporaryName).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return failWith(error, errno, path);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::unlink(pattern.c_str());
      return failWith(error, code, path);
    }
    written += static_cast<std::size_t>(n);
  }
  // The mode is set outright: reading the umask means changing it, for
  // every thread of the process.
  if (::fchmod(fd.get(), mode & 07777) != 0) {
    const int code = errno;
    ::unlink(pattern.c_str());
    return failWith(error, code, path);
  }
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(pattern.c_str());
    return failWith(error, code, path);
  }
  return true;
}

bool FileManager::setOwner(const std::filesystem::path& path, uid_t owner, gid_t group,
                           Error* error) {
  if (injected(FileOperation::SetOwner, path, error)) return false;
  if (::fchownat(AT_FDCWD, path.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) != 0) {
    return failWith(error, errno, path);
  }
  return true;
}

bool FileManager::setMode(const std::filesystem::path& path, std::uint16_t mode, Error* error) {
  return changeTree(path, false, FileOperation::SetMode, &modeChange, &mode, {}, nullptr, error);
}

bool FileManager::setTimes(const std::filesystem::path& path, Date access, Date modification,
                           Error* error) {
  if (injected(FileOperation::SetTimes, path, error)) return false;
  const timespec times[2] = {timespecFromDate(access), timespecFromDate(modification)};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return failWith(error, errno, path);
  }
  return true;
}

bool FileManager::changeOwner(const std::filesystem::path& path, uid_t owner, gid_t group,
                              bool recursive, const WalkErrorHandler& handler, Error* error,
                              const FileIdentity* expected) {
  const std::pair<uid_t, gid_t> ids{owner, group};
  return changeTree(path, recursive, FileOperation::SetOwner, &ownerChange, &ids, handler, expected,
                    error);
}

bool FileManager::changeMode(const std::filesystem::path& path, std::uint16_t mode, bool recursive,
                             const WalkErrorHandler& handler, Error* error,
                             const FileIdentity* expected) {
  return changeTree(path, recursive, FileOperation::SetMode, &modeChange, &mode, handler, expected,
                    error);
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(
    const std::filesystem::path& path, Error* error) {
  if (injected(FileOperation::ListDirectory, path, error)) return std::nullopt;
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) {
    failWith(error, ec.value(), path);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::filesystem::path>> FileManager::enumeratorAtPath(
    const std::filesystem::path& path, const EnumerationErrorHandler& handler, Error* error) {
  std::optional<std::vector<std::string>> top = contentsOfDirectoryAtPath(path, error);
  if (!top) return std::nullopt;
  std::vector<std::filesystem::path> items;
  // Folders still to list, each with its sorted names, walked depth first.
  struct Level {
    std::filesystem::path folder;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({path, std::move(*top), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::filesystem::path item = level.folder / level.names[level.next++];
    items.push_back(item);
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    Error listError = posixFileError(ELOOP, item);
    std::optional<std::vector<std::string>> names;
    if (stack.size() <= static_cast<std::size_t>(kMaxWalkDepth)) {
      names = contentsOfDirectoryAtPath(item, &listError);
    }
    if (!names) {
      if (handler && !handler(item, listError)) break;
      continue;
    }
    stack.push_back({item, std::move(*names), 0});
  }
  return items;
}

std::filesystem::path FileManager::temporaryDirectory() {
  if (std::optional<std::filesystem::path> root = StateRoot::override()) {
    std::filesystem::path folder = *root / "Temporary Items";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir == '/' ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> FileManager::itemReplacementDirectoryAppropriateForItem(
    const std::filesystem::path& item, Error* error) {
  const std::filesystem::path anchor = existingAncestor(item);
  std::filesystem::path base = temporaryDirectory();
  if (!sameDevice(anchor, base)) {
    std::optional<std::filesystem::path> volume = volumeRootForPath(anchor);
    if (!volume) {
      failWith(error, ENOENT, item);
      return std::nullopt;
    }
    base = *volume / (".TemporaryItems-" + std::to_string(::geteuid()));
    if (!privateFolder(base, error)) return std::nullopt;
  }
  if (injected(FileOperation::CreateDirectory, base, error)) return std::nullopt;
  std::string pattern = (base / "Item Replacement XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    failWith(error, errno, base);
    return std::nullopt;
  }
  return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> FileManager::volumeRootForPath(
    const std::filesystem::path& path) {
  std::filesystem::path current = existingAncestor(path);
  while (!isVolumeRoot(current)) current = current.parent_path();
  return current;
}

bool FileManager::isVolumeRoot(const std::filesystem::path& path) {
  if (path.empty()) return false;
  if (path == path.root_path()) return true;
  struct stat here {
  }, above{};
  if (::stat(path.c_str(), &here) != 0 || ::stat(path.parent_path().c_str(), &above) != 0) {
    return false;
  }
  return here.st_dev != above.st_dev;
}

bool FileManager::isPackage(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 14> kPackageExtensions = {
      ".app", ".bundle", ".framework", ".plugin",      ".kext",  ".pkg",       ".mpkg",
      ".xpc", ".appex",  ".prefpane",  ".qlgenerator", ".saver", ".component", ".mdimporter"};
  bool isDirectory = false;
  if (!fileExistsAtPath(path, &isDirectory) || !isDirectory) return false;
  const std::string extension = asciiLowercase(path.extension().string());
  return std::find(kPackageExtensions.begin(), kPackageExtensions.end(), extension) !=
         kPackageExtensions.end();
}

}  // namespace platform
