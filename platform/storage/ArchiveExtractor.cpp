#include "platform/storage/ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/storage/FileManager.h"

namespace platform {
namespace {

constexpr std::size_t kArchiveReadBlockSize = 1 << 20;

bool archiveFail(Error* error, std::int64_t code, const std::string& description) {
  if (error) {
    Dictionary info;
    info[Value(std::string(kLocalizedDescriptionKey))] = Value(description);
    *error = Error(std::string(kArchiveErrorDomain), code, Value(std::move(info)));
  }
  return false;
}

std::string archiveMessage(archive* a) {
  const char* text = ::archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The entry's path below the destination, or nothing when it is absolute,
// empty or climbs with "..".
std::optional<std::filesystem::path> containedPath(const char* text) {
  if (!text || !*text) return std::nullopt;
  const std::filesystem::path path(text);
  if (path.is_absolute() || path.has_root_name()) return std::nullopt;
  std::filesystem::path clean;
  for (const auto& part : path) {
    if (part == "..") return std::nullopt;
    if (part == "." || part.empty()) continue;
    clean /= part;
  }
  if (clean.empty()) return std::nullopt;
  return clean;
}

// Whether a symbolic link at `entry` (relative to the destination) pointing
// at `target` stays inside the destination.
bool linkStaysInside(const std::filesystem::path& entry, const char* target) {
  if (!target || !*target) return false;
  const std::filesystem::path path(target);
  if (path.is_absolute()) return false;
  int depth = 0;
  for (const auto& part : entry.parent_path()) {
    if (!part.empty() && part != ".") ++depth;
  }
  for (const auto& part : path) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

struct ArchiveReaderDeleter {
  void operator()(archive* a) const { ::archive_read_free(a); }
};
struct ArchiveWriterDeleter {
  void operator()(archive* a) const { ::archive_write_free(a); }
};

}  // namespace

bool ArchiveExtractor::extractFromDescriptor(int fd, const std::filesystem::path& destination,
                                             Error* error) {
  std::error_code ec;
  const std::filesystem::path root =
      std::filesystem::weakly_canonical(std::filesystem::absolute(destination, ec), ec);
  if (ec || !std::filesystem::is_directory(root, ec)) {
    if (error) *error = posixFileError(ENOTDIR, destination);
    return false;
  }
  std::unique_ptr<archive, ArchiveReaderDeleter> reader(::archive_read_new());
  ::archive_read_support_format_zip(reader.get());
  ::archive_read_support_format_tar(reader.get());
  ::archive_read_support_format_gnutar(reader.get());
  ::archive_read_support_filter_all(reader.get());
  if (::archive_read_open_fd(reader.get(), fd, kArchiveReadBlockSize) != ARCHIVE_OK) {
    return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader.get()));
  }
  std::unique_ptr<archive, ArchiveWriterDeleter> writer(::archive_write_disk_new());
  ::archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  ::archive_write_disk_set_standard_lookup(writer.get());

  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = ::archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) {
      return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader.get()));
    }
    if (++entries > kMaxEntries) {
      return archiveFail(error, kArchiveErrorTooLarge, "too many entries");
    }
    const char* entryPath = ::archive_entry_pathname(entry);
    const std::string name = entryPath ? entryPath : "";
    const std::optional<std::filesystem::path> inside = containedPath(entryPath);
    if (!inside) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "entry outside the destination: " + name);
    }
    const std::string full = (root / *inside).string();
    ::archive_entry_copy_pathname(entry, full.c_str());
    if (const char* hardlink = ::archive_entry_hardlink(entry)) {
      const std::optional<std::filesystem::path> target = containedPath(hardlink);
      if (!target) {
        return archiveFail(error, kArchiveErrorUnsafeEntry,
                           "link outside the destination: " + name);
      }
      ::archive_entry_copy_hardlink(entry, (root / *target).string().c_str());
    }
    if (::archive_entry_filetype(entry) == AE_IFLNK &&
        !linkStaysInside(*inside, ::archive_entry_symlink(entry))) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "link outside the destination: " + name);
    }
    // Owners in the archive are never applied; the files are the caller's.
    ::archive_entry_set_uid(entry, ::geteuid());
    ::archive_entry_set_gid(entry, ::getegid());
    if (int code = FileManager::injectedFailure(FileOperation::CreateFile, root / *inside)) {
      if (error) *error = posixFileError(code, root / *inside);
      return false;
    }
    if (::archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return archiveFail(error, kArchiveErrorWriteFailed, archiveMessage(writer.get()));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = ::archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN) {
        return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader.get()));
      }
      bytes += size;
      if (bytes > kMaxUnpackedBytes) {
        return archiveFail(error, kArchiveErrorTooLarge, "too many bytes");
      }
      if (::archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        return archiveFail(error, kArchiveErrorWriteFailed, archiveMessage(writer.get()));
      }
    }
    if (::archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return archiveFail(error, kArchiveErrorWriteFailed, archiveMessage(writer.get()));
    }
  }
}

bool ArchiveExtractor::extractFile(const std::filesystem::path& archive,
                                   const std::filesystem::path& destination, Error* error) {
  if (int code = FileManager::injectedFailure(FileOperation::Open, archive)) {
    if (error) *error = posixFileError(code, archive);
    return false;
  }
  const int fd = ::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = posixFileError(errno, archive);
    return false;
  }
  const bool done = extractFromDescriptor(fd, destination, error);
  ::close(fd);
  return done;
}

}  // namespace platform
