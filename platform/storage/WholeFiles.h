// Reading and replacing whole files (property lists, string tables, job
// files), and telling whether a file changed since it was read or written.
//
// A replacement is written to a temporary file "<name>.tmp-<pid>-<n>" beside
// the file, synced, renamed over the file, and the folder synced, so readers
// see the old file or the new one and, once the call answers, the new one
// outlasts a crash of the machine. The way to a file is walked as LinkWalk
// walks it: a link is followed as the kernel's protected-links rule would
// follow it, even where that rule is off (one another user planted in a
// folder others may write is refused, and nothing is read or written), and
// the file is read or replaced in the folder held at the walk's end. A file
// that is a symbolic link is written through it: its final target is
// replaced in the target's folder and the link stays. A new file in a
// folder others may write is put in place only while its name is still free
// (RENAME_NOREPLACE, as O_EXCL makes a file), so one another user made first
// is never taken for it.
// An existing file keeps its permission bits; a new one gets the usual 0666
// less the umask. A write past the process's file-size limit (RLIMIT_FSIZE)
// fails with "File too large" instead of ending the process.
//
// A file read or written as this user's own (FileOwner::ThisUser: settings
// that decide what the program believes) must be theirs at the end of its
// links, and every link on the way theirs or root's; otherwise it is
// refused in words that say whose it is, and nothing is read or written.
//
// A writer that is killed leaves its temporary file behind. Each write, and
// removeStaleTemporaryFiles, removes the temporary files of the same file
// whose process no longer runs or that are older than an hour (a process
// number can be taken over by another process), when they are this user's;
// nothing else in the folder is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/storage/LinkWalk.h"

namespace platform {

// What tells one state of a file from another: a replacement changes the
// inode, an edit in place the size or the modification time.
struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  friend bool operator==(const FileVersion& a, const FileVersion& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// Whose file a read or write takes (see above).
enum class FileOwner { Anyone, ThisUser };

// The version of the file at `path` now (a final link followed).
FileVersion currentFileVersion(const std::filesystem::path& path);

// Bytes a file is read up to unless a reader says otherwise.
inline constexpr std::uintmax_t kWholeFileMaxBytes = std::uintmax_t{1} << 30;

// The whole file; above `maxBytes` it is refused with kFileReadTooLargeError,
// a missing file (a link to a file not made yet included) answers
// kFileReadNoSuchFileError; any other failure (no descriptor left, no
// permission, an I/O error, no regular file there) kFileReadUnknownError,
// with the system's words for it (a link refused, or a file of another user
// where `owner` asks for this user's, included). `version` is the version of
// the very file read. Opens go through FileManager's failure injection
// (FileOperation::Open).
std::optional<Data> readFileBytes(const std::filesystem::path& path, Error* error,
                                  std::uintmax_t maxBytes = kWholeFileMaxBytes,
                                  FileVersion* version = nullptr,
                                  FileOwner owner = FileOwner::Anyone);

// What is left of the open file `fd`, read to its end: a reader that opened
// the file itself (through a held folder, without following a link) bounds
// it as readFileBytes does. Nothing, errno set, when a read fails or the file
// holds more than `maxBytes` (EFBIG).
std::optional<Data> readDescriptorBytes(int fd, std::uintmax_t maxBytes = kWholeFileMaxBytes);

// Replaces the file as above; missing parent folders are made (as
// PrivateFolders makes them: the user's alone) unless `folders` refuses them
// (then the write fails, naming the folder): a file a person names (a
// screenshot) goes where they said or nowhere, and a typo makes no folder.
// `written`
// is the version of the file as this call left it. A failed sync of the
// folder answers false though the file was replaced: the replacement may not
// outlast a crash.
bool writeFileBytesAtomically(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, Error* error,
                              FileVersion* written = nullptr,
                              MissingFolders folders = MissingFolders::Made);

// As writeFileBytesAtomically, when the file is still at `expected` (the
// version its writer last read or wrote) right before it would be replaced;
// otherwise nothing is replaced, and the writer can read it again and retry.
enum class Replacement { Written, Failed, ChangedMeanwhile };
Replacement replaceFileIfUnchanged(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes, const FileVersion& expected,
                                   Error* error, FileVersion* written = nullptr,
                                   FileOwner owner = FileOwner::Anyone);

// When the file at `path` (a final link followed) last changed as far as the
// file system tells: its modification time, or its folder's when it is
// missing (a removal or a rename there changes the folder). Nothing when
// neither is there.
std::optional<timespec> lastChangeAt(const std::filesystem::path& path);

// Removes the stale temporary files of `path` (its final target's, when it
// is a link) as a write does.
void removeStaleTemporaryFiles(const std::filesystem::path& path);

}  // namespace platform
