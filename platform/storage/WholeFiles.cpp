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

// Links followed to a file's final target at most (the kernel's own bound).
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

// The file a write of `path` replaces: the end of its chain of links.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path, int* code) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= kMaximumLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) {
      *code = ec.value();
      return std::nullopt;
    }
    current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
  }
  *code = ELOOP;
  return std::nullopt;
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

void removeStaleTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) return;
  DIR* listing = ::fdopendir(::dup(folderFd.get()));
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
      names.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    const std::optional<pid_t> writer =
        temporaryWriter(std::string_view(name).substr(prefix.size()));
    struct stat status {};
    if (!writer || ::fstatat(folderFd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || !isStale(*writer, status))
      continue;
    ::unlinkat(folderFd.get(), name.c_str(), 0);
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

// A new name beside the target that no other write of this process takes.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = target;
  temporary +=
      std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return temporary;
}

}  // namespace

FileVersion currentFileVersion(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return versionOf(status);
}

std::optional<Data> readFileBytes(const std::filesystem::path& path, Error* error,
                                  std::uintmax_t maxBytes, FileVersion* version) {
  if (version) *version = {};
  // Non-blocking, so a FIFO put in the file's place cannot hold the reader.
  const int injected = FileManager::injectedFailure(FileOperation::Open, path);
  UniqueFd fd(injected ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int openFailure = injected ? injected : errno;
  if (!fd) {
    // A link to a file not made yet is a missing file too.
    if (openFailure == ENOENT) {
      wholeFileError(error, kFileReadNoSuchFileError, path, "The file does not exist.");
    } else {
      wholeFileError(error, kFileReadUnknownError, path,
                     withReason("The file could not be opened", openFailure));
    }
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    wholeFileError(error, kFileReadUnknownError, path,
                   withReason("The file could not be read", errno));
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
                    const FileVersion* expected, MissingFolders folders, Error* error,
                    FileVersion* written) {
  auto failed = [&](const std::string& what, int code) {
    wholeFileError(error, kFileWriteUnknownError, path, withReason(what, code));
    return Replacement::Failed;
  };
  int code = 0;
  const std::optional<std::filesystem::path> target = finalTarget(path, &code);
  if (!target) return failed("The file's link could not be followed", code);
  const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";
  std::error_code ec;
  if (folders == MissingFolders::Made) std::filesystem::create_directories(folder, ec);
  removeStaleTemporaries(*target);

  // An existing file's permission bits are kept, set outright; a new file
  // gets the usual ones, which only the umask (process-wide, never read)
  // knows.
  struct stat existing {};
  const bool keepsMode = ::stat(target->c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  const mode_t mode = keepsMode ? existing.st_mode & 0777 : 0666;
  const std::filesystem::path temporary = temporaryNameFor(*target);
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd && errno == ENOENT && folders == MissingFolders::Refused) {
    wholeFileError(error, kFileWriteUnknownError, path,
                   "The folder " + folder.string() + " does not exist.");
    return Replacement::Failed;
  }
  if (!fd) return failed("The file could not be written", errno);
  auto discard = [&](const std::string& what, int failure) {
    ::unlink(temporary.c_str());
    return failed(what, failure);
  };
  if (keepsMode && ::fchmod(fd.get(), mode) != 0)
    return discard("The file's mode could not be kept", errno);
  if ((code = writeAll(fd.get(), bytes)) != 0)
    return discard("The file could not be written", code);
  if ((code = syncToDisk(fd.get(), temporary)) != 0)
    return discard("The file could not be written to the disk", code);
  // Looked at as late as can be: a change made during the write above is
  // seen, and only one made in the moment to the rename is not.
  if (expected && currentFileVersion(*target) != *expected) {
    ::unlink(temporary.c_str());
    return Replacement::ChangedMeanwhile;
  }
  if (::rename(temporary.c_str(), target->c_str()) != 0)
    return discard("The file could not be replaced", errno);
  // The rename itself lasts only once the folder is synced.
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) return failed("The file's folder could not be opened", errno);
  if ((code = syncToDisk(folderFd.get(), folder)) != 0)
    return failed("The file's folder could not be written to the disk", code);
  struct stat status {};
  if (written && ::fstat(fd.get(), &status) == 0) *written = versionOf(status);
  return Replacement::Written;
}

}  // namespace

bool writeFileBytesAtomically(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, Error* error,
                              FileVersion* written, MissingFolders folders) {
  return replace(path, bytes, nullptr, folders, error, written) == Replacement::Written;
}

Replacement replaceFileIfUnchanged(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes, const FileVersion& expected,
                                   Error* error, FileVersion* written) {
  return replace(path, bytes, &expected, MissingFolders::Made, error, written);
}

std::optional<timespec> lastChangeAt(const std::filesystem::path& path) {
  int code = 0;
  const std::optional<std::filesystem::path> target = finalTarget(path, &code);
  if (!target) return std::nullopt;
  struct stat status {};
  if (::stat(target->c_str(), &status) == 0) return status.st_mtim;
  const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";
  if (::stat(folder.c_str(), &status) == 0) return status.st_mtim;
  return std::nullopt;
}

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
  int code = 0;
  if (const auto target = finalTarget(path, &code)) removeStaleTemporaries(*target);
}

}  // namespace platform
