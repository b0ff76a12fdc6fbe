#include "platform/storage/Trash.h"

#include <fcntl.h>
#include <stdio.h>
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
#include "platform/storage/ActingUser.h"
#include "platform/storage/DirectoryDescriptors.h"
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

// A trash folder opened with its "files" and "info", every one reached
// from its open parent without following a link; trashing works on these
// descriptors only, so a trash folder swapped for a link meanwhile is never
// written through.
struct OpenTrash {
  std::filesystem::path path;
  UniqueFd folder, files, info;
};

// The folder `name` in the open `parent` (made mode 0700 with `create`):
// a real folder of `user` that nobody else may write to.
UniqueFd openOwnFolder(int parent, const char* name, uid_t user, bool create,
                       const std::filesystem::path& path, Error* error) {
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    if (error) *error = posixFileError(errno, path);
    return UniqueFd();
  }
  UniqueFd folder = openDirectoryBeneath(parent, name);
  struct stat st {};
  if (!folder.isValid() || ::fstat(folder.get(), &st) != 0) {
    if (error) *error = posixFileError(errno == ENOTDIR ? ELOOP : errno, path);
    return UniqueFd();
  }
  if (st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (error) *error = posixFileError(EPERM, path);
    return UniqueFd();
  }
  return folder;
}

// The trash folder `name` in the open `parent`, with its "files" and "info".
std::optional<OpenTrash> openTrash(int parent, const char* name, bool create,
                                   const std::filesystem::path& path, Error* error) {
  const uid_t user = ScopedActingUser::fileSystemUser();
  OpenTrash trash{path, openOwnFolder(parent, name, user, create, path, error), {}, {}};
  if (!trash.folder.isValid()) return std::nullopt;
  trash.files = openOwnFolder(trash.folder.get(), "files", user, create, path / "files", error);
  if (!trash.files.isValid()) return std::nullopt;
  trash.info = openOwnFolder(trash.folder.get(), "info", user, create, path / "info", error);
  if (!trash.info.isValid()) return std::nullopt;
  return trash;
}

// The trash (with files and info) for an item's volume. A thread acting for
// another user (ActingUser.h) never uses this process's home trash: the
// user's own trash is the one of the item's volume.
std::optional<OpenTrash> trashFolderForItem(const std::optional<std::filesystem::path>& item,
                                            bool create, Error* error) {
  const std::filesystem::path home = Trash::homeTrashDirectory();
  std::optional<std::filesystem::path> itemVolume =
      item ? FileManager::volumeRootForPath(*item) : std::nullopt;
  const bool acting = ScopedActingUser::current() != nullptr;
  if (!item || (!acting && itemVolume == FileManager::volumeRootForPath(home))) {
    if (create) {
      std::error_code ec;
      std::filesystem::create_directories(home.parent_path(), ec);
    }
    // This process's own home: its way is this user's.
    UniqueFd parent(::open(home.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isValid()) {
      if (error) *error = posixFileError(errno, home.parent_path());
      return std::nullopt;
    }
    return openTrash(parent.get(), home.filename().c_str(), create, home, error);
  }
  if (!itemVolume) {
    trashFail(error, ENOENT, *item);
    return std::nullopt;
  }
  const UniqueFd top = openDirectoryAtPathWithoutLinks(*itemVolume);
  if (!top.isValid()) {
    trashFail(error, errno, *itemVolume);
    return std::nullopt;
  }
  const std::string uid = std::to_string(ScopedActingUser::fileSystemUser());
  // $topdir/.Trash/$uid when the administrator made a shared sticky .Trash.
  const UniqueFd shared = openDirectoryBeneath(top.get(), ".Trash");
  struct stat st {};
  if (shared.isValid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    if (std::optional<OpenTrash> trash =
            openTrash(shared.get(), uid.c_str(), create, *itemVolume / ".Trash" / uid, nullptr)) {
      return trash;
    }
  }
  const std::string own = ".Trash-" + uid;
  return openTrash(top.get(), own.c_str(), create, *itemVolume / own, error);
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
  std::optional<OpenTrash> trash = trashFolderForItem(item, create, error);
  if (!trash) return std::nullopt;
  return trash->path / "files";
}

std::optional<std::filesystem::path> Trash::trashItemAtPath(const std::filesystem::path& item,
                                                            Error* error) {
  if (int code = FileManager::injectedFailure(FileOperation::Trash, item)) {
    return trashFail(error, code, item);
  }
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(item, ec).lexically_normal();
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return trashFail(error, EINVAL, path);
  // The item is taken from its folder, held open (for a held path, the
  // folder the caller checked).
  const UniqueFd itemFolder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!itemFolder.isValid() ||
      ::fstatat(itemFolder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return trashFail(error, errno, path);
  }
  // Where the item lies, for its volume and its information.
  const std::filesystem::path location = locationOfHeldPath(path);
  std::optional<OpenTrash> trash = trashFolderForItem(location, true, error);
  if (!trash) return std::nullopt;
  // Never the trash itself or anything already in it.
  const std::string folderText = trash->path.string() + "/";
  if ((location.string() + "/").starts_with(folderText) ||
      folderText.starts_with(location.string() + "/")) {
    return trashFail(error, EINVAL, path);
  }
  const std::string info =
      "[Trash Info]\nPath=" +
      URL::addingPercentEscapes(location.string(), CharacterSet::urlAllowed()) +
      "\nDeletionDate=" + deletionDate() + "\n";
  for (int attempt = 1; attempt <= kTrashMaxNameAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string infoName = candidate + ".trashinfo";
    const std::filesystem::path infoPath = trash->path / "info" / infoName;
    const UniqueFd infoFile(::openat(trash->info.get(), infoName.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFile.isValid()) {
      if (errno == EEXIST) continue;
      return trashFail(error, errno, infoPath);
    }
    const bool written =
        ::write(infoFile.get(), info.data(), info.size()) == static_cast<ssize_t>(info.size());
    if (written && ::renameat2(itemFolder.get(), name.c_str(), trash->files.get(),
                               candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return trash->path / "files" / candidate;
    }
    const int code = written ? errno : EIO;
    ::unlinkat(trash->info.get(), infoName.c_str(), 0);
    if (code == EEXIST) continue;
    return trashFail(error, code, code == EIO ? infoPath : path);
  }
  return trashFail(error, EEXIST, path);
}

}  // namespace platform
