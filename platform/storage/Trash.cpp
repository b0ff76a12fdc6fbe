#include "platform/storage/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/Calendar.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/Format.h"
#include "platform/core/StateRoot.h"
#include "platform/core/URL.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/FileManager.h"

namespace platform {
namespace {

// Free names in a trash: "name", "name.2", "name.3", ...
constexpr int kTrashMaxNameAttempts = 10000;

std::optional<std::filesystem::path> trashFail(Error* error, int code,
                                               const std::filesystem::path& path) {
  if (error) *error = posixFileError(code, path);
  return std::nullopt;
}

bool isUsableTrashFolder(const std::filesystem::path& folder, bool create, Error* error) {
  if (create) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = posixFileError(errno, folder);
      return false;
    }
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (error) *error = posixFileError(errno, folder);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (error) *error = posixFileError(EPERM, folder);
    return false;
  }
  for (const char* part : {"files", "info"}) {
    const std::filesystem::path sub = folder / part;
    if (create && ::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = posixFileError(errno, sub);
      return false;
    }
    if (::lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (error) *error = posixFileError(ENOENT, sub);
      return false;
    }
  }
  return true;
}

// The trash folder (with files and info) for an item's volume.
std::optional<std::filesystem::path> trashFolderForItem(
    const std::optional<std::filesystem::path>& item, bool create, Error* error) {
  const std::filesystem::path home = Trash::homeTrashDirectory();
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(home.parent_path(), ec);
  }
  std::optional<std::filesystem::path> itemVolume =
      item ? FileManager::volumeRootForPath(*item) : std::nullopt;
  const std::optional<std::filesystem::path> homeVolume = FileManager::volumeRootForPath(home);
  if (!item || itemVolume == homeVolume) {
    if (!isUsableTrashFolder(home, create, error)) return std::nullopt;
    return home;
  }
  const std::string uid = std::to_string(::geteuid());
  // $topdir/.Trash/$uid when the administrator made a shared sticky .Trash.
  const std::filesystem::path shared = *itemVolume / ".Trash";
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    Error ignored;
    if (isUsableTrashFolder(shared / uid, create, &ignored)) return shared / uid;
  }
  const std::filesystem::path own = *itemVolume / (".Trash-" + uid);
  if (!isUsableTrashFolder(own, create, error)) return std::nullopt;
  return own;
}

std::string deletionDate() {
  const std::optional<CalendarDate> now =
      Calendar::components(Date{Clock::now()}, Clock::timeZoneName());
  if (!now) return {};
  return format("%04d-%02d-%02dT%02d:%02d:%02d", now->year, now->month, now->day, now->hour,
                now->minute, now->second);
}

}  // namespace

std::filesystem::path Trash::homeTrashDirectory() {
  if (std::optional<std::filesystem::path> root = StateRoot::override()) return *root / "Trash";
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::filesystem::path(data) / "Trash";
  return StateRoot::homeDirectory() / ".local/share/Trash";
}

std::optional<std::filesystem::path> Trash::trashFilesDirectoryForItem(
    const std::optional<std::filesystem::path>& item, bool create, Error* error) {
  std::optional<std::filesystem::path> folder = trashFolderForItem(item, create, error);
  if (!folder) return std::nullopt;
  return *folder / "files";
}

std::optional<std::filesystem::path> Trash::trashItemAtPath(const std::filesystem::path& item,
                                                            Error* error) {
  if (int code = FileManager::injectedFailure(FileOperation::Trash, item)) {
    return trashFail(error, code, item);
  }
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(item, ec).lexically_normal();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return trashFail(error, errno, path);
  std::optional<std::filesystem::path> folder = trashFolderForItem(path, true, error);
  if (!folder) return std::nullopt;
  // Never the trash itself or anything already in it.
  const std::string folderText = folder->string() + "/";
  if ((path.string() + "/").starts_with(folderText) ||
      folderText.starts_with(path.string() + "/")) {
    return trashFail(error, EINVAL, path);
  }
  const std::string name = path.filename().string();
  const std::string info =
      "[Trash Info]\nPath=" + URL::addingPercentEscapes(path.string(), CharacterSet::urlAllowed()) +
      "\nDeletionDate=" + deletionDate() + "\n";
  for (int attempt = 1; attempt <= kTrashMaxNameAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::filesystem::path infoPath = *folder / "info" / (candidate + ".trashinfo");
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return trashFail(error, errno, infoPath);
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    ::close(fd);
    const std::filesystem::path target = *folder / "files" / candidate;
    Error moveError;
    if (written && FileManager::moveItemAtPath(path, target, &moveError)) return target;
    ::unlink(infoPath.c_str());
    if (!written) return trashFail(error, EIO, infoPath);
    if (moveError.code() == EEXIST) continue;
    if (error) *error = moveError;
    return std::nullopt;
  }
  return trashFail(error, EEXIST, path);
}

}  // namespace platform
