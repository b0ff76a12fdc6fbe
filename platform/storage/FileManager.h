// The file manager: removing, moving, copying and creating items, their
// status (owner, group, mode, size, dates), owner, mode and time changes,
// directory listings, and the folders that operations on an item need (the
// temporary folder, a fresh item-replacement folder on the item's volume).
//
// Failures answer false or nothing and a POSIX-domain error whose code is the
// errno value and whose user info names the path (kFilePathErrorKey).
//
// Nothing here follows a symbolic link that it did not get as the item itself
// where following would act on another file: status, owner, mode and time
// changes act on a link itself (a link has no mode of its own, so a mode
// change leaves it alone), removal removes links, copies copy links as
// links, and recursive owner and mode changes walk the tree through
// descriptors opened without following links, so a link planted inside the
// tree cannot send the change elsewhere.
//
// Tests run as root, where permission failures do not happen: a failure
// injector decides, before each step, whether it fails and with which errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

struct FileIdentity;  // DirectoryDescriptors.h

// A POSIX-domain error for errno `code` about `path` (left out when empty).
Error posixFileError(int code, const std::filesystem::path& path);

// The steps a failure can be injected into.
enum class FileOperation {
  Remove,
  Move,
  Copy,
  CreateDirectory,
  CreateFile,
  Status,
  SetOwner,
  SetMode,
  SetTimes,
  ListDirectory,
  Trash,
  Open,
  Sync,  // a file or folder written to the disk (the whole-file writer's fsync)
};

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  FileType type = FileType::Other;
  uid_t owner = 0;
  gid_t group = 0;
  std::uint16_t mode = 0;  // permission and special bits (07777)
  std::uint64_t size = 0;
  dev_t device = 0;
  Date modificationDate;
  Date accessDate;
};

class FileManager {
 public:
  // How deep below its top a walk (a copy, a recursive change) goes.
  static constexpr int kMaxWalkDepth = 256;

  // Whether something is at the path, following a final link (a dangling
  // link is nothing); `isDirectory` tells whether it is a folder.
  static bool fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory = nullptr);

  // Status of the item itself (a final link is followed only when asked).
  static std::optional<FileAttributes> attributesOfItemAtPath(const std::filesystem::path& path,
                                                              Error* error,
                                                              bool followLink = false);

  // Removes the item and everything below it; links are removed, never
  // followed. Below the item each folder is opened relative to its open
  // parent (O_NOFOLLOW), so a folder swapped for a link is not entered; at
  // any depth, every entry tried, the first failure the answer
  // (TreeRemoval.h).
  static bool removeItemAtPath(const std::filesystem::path& path, Error* error);
  // Moves (renames) the item; refuses (EEXIST) when something is at `to`.
  // Across file systems the item is copied (within `maxCopiedBytes`, see
  // copyItemAtPath) and the source removed.
  static bool moveItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                             Error* error, std::uint64_t maxCopiedBytes = kUnlimitedBytes);
  // Copies the item and everything below it, keeping permissions and
  // modification dates but never set-user-id, set-group-id or sticky bits;
  // links are copied as links. Every item below the top is looked at and
  // opened relative to its open folder without following links, so a link
  // planted or swapped into the tree (it may be a user's folder, the copy
  // made as root) is never followed. Devices, FIFOs and sockets fail with
  // ENOTSUP. Refuses (EEXIST) when something is at `to`; a copy that fails
  // half-way is removed. A sparse file's holes stay holes in the copy. The
  // files' data written counts against `maxBytes` (holes do not): a copy
  // that would write more fails with EFBIG, and nothing of it stays. A
  // folder's names are read one at a time as they are copied, never listed
  // whole; a copy that would hold more entries, or an entry deeper, than
  // its bounds fails with E2BIG as it gets there, and nothing of it stays.
  static constexpr std::uint64_t kUnlimitedBytes = ~std::uint64_t{0};
  struct CopyBounds {
    std::uint64_t maxBytes = kUnlimitedBytes;
    std::size_t maxEntries = ~std::size_t{0};  // the top among them
    // How many folders below the top an entry may lie.
    std::size_t maxDepth = static_cast<std::size_t>(kMaxWalkDepth);
  };
  static bool copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                             Error* error, std::uint64_t maxBytes = kUnlimitedBytes);
  static bool copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                             Error* error, const CopyBounds& bounds);
  // Makes the folder (its missing parents too with `intermediates`); with
  // `intermediates` an existing folder is success, without it EEXIST.
  static bool createDirectoryAtPath(const std::filesystem::path& path, bool intermediates,
                                    mode_t mode, Error* error);
  // Writes the file through a temporary file in its folder that replaces any
  // old item at the path, so readers never see half a file. The file gets
  // `mode` as it is (the process's umask is not applied).
  static bool createFileAtPath(const std::filesystem::path& path, const Data& contents,
                               Error* error, mode_t mode = 0644);

  // Owner and group of the item itself (fchownat without following a link).
  static bool setOwner(const std::filesystem::path& path, uid_t owner, gid_t group, Error* error);
  // The mode of the item; a link is left as it is (success).
  static bool setMode(const std::filesystem::path& path, std::uint16_t mode, Error* error);
  static bool setTimes(const std::filesystem::path& path, Date access, Date modification,
                       Error* error);

  // Called for each item below the top of a recursive change that could not
  // be changed, or a folder that could not be listed; the change goes on.
  using WalkErrorHandler =
      std::function<void(const std::filesystem::path& path, const Error& error)>;
  // The top item and (when `recursive` and the top is a folder, not a link)
  // everything below it, reached through descriptors opened with O_NOFOLLOW
  // (the top opened once, its folder walked through that descriptor), each
  // folder's names read one at a time. With `expected`, the top must be that
  // very item, looked at on the descriptor it is changed through (ENOENT
  // otherwise). A failure on the top item before the walk ends the change at
  // once with its error; below it every failure goes to `handler` and the
  // answer is false with the first of them. Links below the top are not
  // changed and not entered. Folders nested deeper than kMaxWalkDepth fail
  // with ELOOP. Acting as root, each folder (the top too) changes only once
  // everything in it did, and an entry of root's below the top only while
  // every folder on its way from the top is root's alone (not written by
  // anyone else): through any other, whoever could write it could have put
  // the entry there. Another one fails with EPERM and stays as it is.
  static bool changeOwner(const std::filesystem::path& path, uid_t owner, gid_t group,
                          bool recursive, const WalkErrorHandler& handler, Error* error,
                          const FileIdentity* expected = nullptr);
  static bool changeMode(const std::filesystem::path& path, std::uint16_t mode, bool recursive,
                         const WalkErrorHandler& handler, Error* error,
                         const FileIdentity* expected = nullptr);

  // The names in a folder, sorted; nothing when it cannot be listed.
  static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(
      const std::filesystem::path& path, Error* error);
  // Everything below the folder, depth first, each folder before its
  // contents, names sorted; links are listed, not entered. A folder below the
  // top that cannot be listed goes to `handler` (answer false to stop); the
  // top folder's failure answers nothing.
  using EnumerationErrorHandler =
      std::function<bool(const std::filesystem::path& path, const Error& error)>;
  static std::optional<std::vector<std::filesystem::path>> enumeratorAtPath(
      const std::filesystem::path& path, const EnumerationErrorHandler& handler, Error* error);

  // The process's temporary folder: $TMPDIR (when absolute) or /tmp; under a
  // state-root override, "Temporary Items" below it.
  static std::filesystem::path temporaryDirectory();
  // A new, empty folder (mode 0700) on the volume of `item` for building a
  // replacement of it: inside the temporary folder when that lies on the
  // same volume, else inside ".TemporaryItems-<uid>" at the volume's top.
  static std::optional<std::filesystem::path> itemReplacementDirectoryAppropriateForItem(
      const std::filesystem::path& item, Error* error);
  // The top folder of the mounted file system that holds the path (the
  // nearest existing ancestor where the device changes, or "/").
  static std::optional<std::filesystem::path> volumeRootForPath(const std::filesystem::path& path);
  // A folder where the device number changes from its parent's, or "/".
  static bool isVolumeRoot(const std::filesystem::path& path);
  // A folder the file browser shows as one file: a folder whose extension
  // is one of the bundle extensions (".app", ".bundle", ".framework", ...).
  static bool isPackage(const std::filesystem::path& path);

  // ---- Testing.
  // Before each step on a path the injector answers 0 (go on) or the errno
  // value the step fails with. One injector at a time; the scope puts the
  // previous one back.
  using FailureInjector =
      std::function<int(FileOperation operation, const std::filesystem::path& path)>;
  class ScopedFailureInjectionForTesting {
   public:
    explicit ScopedFailureInjectionForTesting(FailureInjector injector);
    ~ScopedFailureInjectionForTesting();
    ScopedFailureInjectionForTesting(const ScopedFailureInjectionForTesting&) = delete;
    ScopedFailureInjectionForTesting& operator=(const ScopedFailureInjectionForTesting&) = delete;

   private:
    FailureInjector previous_;
  };
  // The injected errno for the step, or 0; used by the other file layers
  // (the trash, archive extraction) so one injector reaches every step.
  static int injectedFailure(FileOperation operation, const std::filesystem::path& path);
};

}  // namespace platform
