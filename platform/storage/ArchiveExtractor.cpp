#include "platform/storage/ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FileManager.h"

namespace platform {
namespace {

constexpr std::size_t kArchiveReadBlockSize = 1 << 20;
// Links followed while resolving one link's target (the kernel's own bound).
constexpr int kMaxLinkExpansions = 40;
// libarchive's count includes the "none" filter at the bottom.
constexpr int kMaxFilterCount = 2;

using Names = std::vector<std::string>;

// `beneath`, when given, is the system's error that caused the failure.
bool archiveFail(Error* error, std::int64_t code, const std::string& description,
                 std::optional<Error> beneath = std::nullopt) {
  if (error) {
    Dictionary info;
    info[Value(std::string(kLocalizedDescriptionKey))] = Value(description);
    if (beneath) {
      info[Value(std::string(kUnderlyingErrorKey))] =
          Value(Error::create(beneath->domain(), beneath->code(), beneath->userInfo()));
    }
    *error = Error(std::string(kArchiveErrorDomain), code, Value(std::move(info)));
  }
  return false;
}

std::string archiveMessage(archive* a) {
  const char* text = ::archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The names of a '/'-separated path as they stand, empty and "." ones too.
Names splitNames(std::string_view text) {
  Names names;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    names.emplace_back(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  }
  return names;
}

// Splits a relative path into its names, dropping empty and "." ones.
// Nothing when it is absolute or climbs with "..".
std::optional<Names> containedNames(std::string_view text) {
  if (text.empty() || text.front() == '/') return std::nullopt;
  Names names;
  for (std::string& name : splitNames(text)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    names.push_back(std::move(name));
  }
  return names;
}

// Whether a symbolic link in the folder `location` (names below the root, all
// folders) pointing at `target` stays inside the root, following the links
// already unpacked. Past a name that does not exist yet only names may come:
// a ".." there would depend on what a later entry makes of that name.
bool linkResolvesInside(int root, Names location, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::deque<std::string> pending;
  auto prepend = [&pending](std::string_view text) {
    Names parts = splitNames(text);
    pending.insert(pending.begin(), std::make_move_iterator(parts.begin()),
                   std::make_move_iterator(parts.end()));
  };
  prepend(target);
  std::size_t namesNotYetMade = 0;
  int expansions = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (namesNotYetMade > 0 || location.empty()) return false;
      location.pop_back();
      continue;
    }
    if (namesNotYetMade > 0) {
      ++namesNotYetMade;
      continue;
    }
    const UniqueFd folder = openDirectoryChain(root, location);
    if (!folder.isValid()) return false;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      ++namesNotYetMade;
    } else if (S_ISLNK(st.st_mode)) {
      if (++expansions > kMaxLinkExpansions) return false;
      const std::optional<std::string> next =
          readLinkBeneath(folder.get(), name.c_str(), st.st_size);
      if (!next || next->front() == '/') return false;
      prepend(*next);
    } else if (S_ISDIR(st.st_mode)) {
      location.push_back(name);
    } else {
      ++namesNotYetMade;  // nothing lies below a file
    }
  }
  return true;
}

// The process's umask as the kernel reports it (reading it with umask()
// would change it for every thread); all bits when it cannot be read, so
// every file's mode is then set outright.
mode_t processUmask() {
  const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char text[4096];
  const ssize_t length = status.isValid() ? ::read(status.get(), text, sizeof text - 1) : -1;
  if (length <= 0) return 0777;
  text[length] = '\0';
  const char* at = std::strstr(text, "\nUmask:");
  if (!at) return 0777;
  return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8) & 0777);
}

struct ArchiveReaderDeleter {
  void operator()(archive* a) const { ::archive_read_free(a); }
};

// A folder's permissions and date, applied once everything inside is written.
struct FolderFixup {
  Names names;
  mode_t mode = 0;
  std::optional<timespec> modified;
};

// Writes the entries of one archive below the open destination folder.
class ExtractionTarget {
 public:
  ExtractionTarget(UniqueFd root, std::filesystem::path rootPath,
                   const ArchiveExtractionLimits& limits)
      : root_(std::move(root)), rootPath_(std::move(rootPath)), limits_(limits) {}

  bool extract(archive* reader, Error* error) {
    for (;;) {
      archive_entry* entry = nullptr;
      const int status = ::archive_read_next_header(reader, &entry);
      if (status == ARCHIVE_EOF) return finish(error);
      if (status < ARCHIVE_WARN) {
        return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader));
      }
      if (++entries_ > limits_.maxEntries) {
        return archiveFail(error, kArchiveErrorTooLarge, "too many entries");
      }
      if (!extractEntry(reader, entry, error)) return false;
    }
  }

 private:
  bool extractEntry(archive* reader, archive_entry* entry, Error* error) {
    const char* pathText = ::archive_entry_pathname(entry);
    const std::string name = pathText ? pathText : "";
    std::optional<Names> names = containedNames(name);
    if (!names) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "entry outside the destination: " + name);
    }
    if (names->size() > ArchiveExtractor::kMaxDepth) {
      return archiveFail(error, kArchiveErrorTooLarge, "entry nested too deep: " + name);
    }
    const mode_t type = ::archive_entry_filetype(entry);
    const char* hardlink = ::archive_entry_hardlink(entry);
    if (names->empty()) {
      // "./": the destination itself, which is the caller's and stays as it is.
      if (type == AE_IFDIR && !hardlink) return true;
      return archiveFail(error, kArchiveErrorUnsafeEntry, "entry outside the destination: " + name);
    }
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "special file: " + name);
    }
    if (int code = FileManager::injectedFailure(FileOperation::CreateFile, fullPath(*names))) {
      if (error) *error = posixFileError(code, fullPath(*names));
      return false;
    }
    const std::string leaf = std::move(names->back());
    names->pop_back();
    const int parent = openParent(*names);
    if (parent < 0) return writeFail(error, name);
    if (hardlink) return makeHardLink(parent, *names, leaf, hardlink, name, error);
    switch (type) {
      case AE_IFDIR:
        return makeFolder(parent, std::move(*names), leaf, entry, name, error);
      case AE_IFLNK:
        return makeLink(parent, *names, leaf, entry, name, error);
      default:
        return makeFile(reader, parent, leaf, entry, name, error);
    }
  }

  // The open folder reached through `names` (made when missing); the last
  // one stays open for the next entry, which is usually beside this one.
  int openParent(const Names& names) {
    std::size_t common = 0;
    while (common < open_.size() && common < names.size() && open_[common].first == names[common]) {
      ++common;
    }
    open_.resize(common);
    for (std::size_t i = common; i < names.size(); ++i) {
      const int above = i == 0 ? root_.get() : open_[i - 1].second.get();
      UniqueFd folder = openDirectoryBeneath(above, names[i].c_str());
      if (!folder.isValid() && errno == ENOENT) {
        // Folders no entry names are made as the common tools make them.
        if (::mkdirat(above, names[i].c_str(), 0755) != 0 && errno != EEXIST) return -1;
        folder = openDirectoryBeneath(above, names[i].c_str());
      }
      if (!folder.isValid()) return -1;
      open_.emplace_back(names[i], std::move(folder));
    }
    return names.empty() ? root_.get() : open_.back().second.get();
  }

  bool makeFolder(int parent, Names names, const std::string& leaf, archive_entry* entry,
                  const std::string& name, Error* error) {
    if (::mkdirat(parent, leaf.c_str(), 0700) != 0) {
      struct stat st {};
      if (errno != EEXIST || ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(st.st_mode)) {
        return writeFail(error, name);
      }
    }
    names.push_back(leaf);
    fixups_.push_back({std::move(names), ::archive_entry_perm(entry) & 0777, modified(entry)});
    return true;
  }

  bool makeLink(int parent, const Names& location, const std::string& leaf, archive_entry* entry,
                const std::string& name, Error* error) {
    const char* target = ::archive_entry_symlink(entry);
    if (!target || !linkResolvesInside(root_.get(), location, target)) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "link outside the destination: " + name);
    }
    // A link never replaces anything: links checked earlier may pass here.
    if (::symlinkat(target, parent, leaf.c_str()) != 0) return writeFail(error, name);
    if (const std::optional<timespec> date = modified(entry)) {
      const timespec times[2] = {*date, *date};
      ::utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
  }

  bool makeHardLink(int parent, const Names& location, const std::string& leaf,
                    const char* targetText, const std::string& name, Error* error) {
    std::optional<Names> target = containedNames(targetText);
    if (!target || target->empty() || target->size() > ArchiveExtractor::kMaxDepth) {
      return archiveFail(error, kArchiveErrorUnsafeEntry, "link outside the destination: " + name);
    }
    const std::string targetLeaf = std::move(target->back());
    target->pop_back();
    const UniqueFd targetFolder = openDirectoryChain(root_.get(), *target);
    struct stat st {};
    if (!targetFolder.isValid() ||
        ::fstatat(targetFolder.get(), targetLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return writeFail(error, name);
    }
    if (S_ISLNK(st.st_mode)) {
      // The same link in another folder points elsewhere: check it from there.
      const std::optional<std::string> text =
          readLinkBeneath(targetFolder.get(), targetLeaf.c_str(), st.st_size);
      if (!text) return writeFail(error, name);
      if (!linkResolvesInside(root_.get(), location, *text)) {
        return archiveFail(error, kArchiveErrorUnsafeEntry,
                           "link outside the destination: " + name);
      }
    } else if (!S_ISREG(st.st_mode)) {
      return writeFail(error, name);
    }
    if (!replaceableFile(parent, leaf)) return writeFail(error, name);
    if (::linkat(targetFolder.get(), targetLeaf.c_str(), parent, leaf.c_str(), 0) != 0) {
      return writeFail(error, name);
    }
    return true;
  }

  bool makeFile(archive* reader, int parent, const std::string& leaf, archive_entry* entry,
                const std::string& name, Error* error) {
    // The declared size counts before a byte is written: a sparse entry's
    // holes are part of the file a copy reads back.
    const std::uint64_t declared =
        ::archive_entry_size_is_set(entry)
            ? static_cast<std::uint64_t>(std::max<la_int64_t>(::archive_entry_size(entry), 0))
            : 0;
    std::uint64_t counted = 0;
    if (!countFileLength(&counted, declared)) {
      return archiveFail(error, kArchiveErrorTooLarge, "too many bytes");
    }
    const mode_t mode = ::archive_entry_perm(entry) & 0777;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd file(::openat(parent, leaf.c_str(), kCreate, mode | S_IWUSR));
    if (!file.isValid() && errno == EEXIST && replaceableFile(parent, leaf)) {
      file.reset(::openat(parent, leaf.c_str(), kCreate, mode | S_IWUSR));
    }
    if (!file.isValid()) return writeFail(error, name);
    std::uint64_t end = 0;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int read = ::archive_read_data_block(reader, &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN || offset < 0) {
        return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader));
      }
      const std::uint64_t blockEnd = static_cast<std::uint64_t>(offset) + size;
      if (!countFileLength(&counted, blockEnd)) {
        return archiveFail(error, kArchiveErrorTooLarge, "too many bytes");
      }
      end = std::max(end, blockEnd);
      if (!writeAll(file.get(), static_cast<const char*>(block), size, offset)) {
        return writeFail(error, name);
      }
    }
    if (declared > end && ::ftruncate(file.get(), static_cast<off_t>(declared)) != 0) {
      return writeFail(error, name);
    }
    // The mode asked at creation lost what the umask hides.
    if ((mode & ~umask_) != mode || (mode & S_IWUSR) == 0) {
      if (::fchmod(file.get(), mode) != 0) return writeFail(error, name);
    }
    if (const std::optional<timespec> date = modified(entry)) {
      const timespec times[2] = {*date, *date};
      ::futimens(file.get(), times);
    }
    return true;
  }

  // Clears the way for a file: a file an earlier entry made is replaced;
  // anything else (a folder, a link) stays and the write fails.
  static bool replaceableFile(int parent, const std::string& leaf) {
    struct stat st {};
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode) && ::unlinkat(parent, leaf.c_str(), 0) == 0) return true;
    errno = EEXIST;
    return false;
  }

  static bool writeAll(int fd, const char* bytes, std::size_t size, la_int64_t offset) {
    while (size > 0) {
      const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      size -= static_cast<std::size_t>(written);
      offset += written;
    }
    return true;
  }

  static std::optional<timespec> modified(archive_entry* entry) {
    if (!::archive_entry_mtime_is_set(entry)) return std::nullopt;
    return timespec{::archive_entry_mtime(entry), ::archive_entry_mtime_nsec(entry)};
  }

  // Counts a file as `length` bytes long against the archive's bound, of
  // which `*counted` were counted for it already; false past the bound.
  bool countFileLength(std::uint64_t* counted, std::uint64_t length) {
    if (length <= *counted) return true;
    const std::uint64_t more = length - *counted;
    if (more > limits_.maxBytes - std::min(bytes_, limits_.maxBytes)) return false;
    bytes_ += more;
    *counted = length;
    return true;
  }

  // Folders' own permissions and dates go last, deepest first, so a folder
  // without write permission could still be filled and its date stays.
  bool finish(Error* error) {
    open_.clear();
    std::sort(fixups_.begin(), fixups_.end(),
              [](const FolderFixup& a, const FolderFixup& b) { return a.names > b.names; });
    for (const FolderFixup& fixup : fixups_) {
      const UniqueFd folder = openDirectoryChain(root_.get(), fixup.names);
      if (!folder.isValid() || ::fchmod(folder.get(), fixup.mode) != 0) {
        return writeFail(error, fullPath(fixup.names).string());
      }
      if (fixup.modified) {
        const timespec times[2] = {*fixup.modified, *fixup.modified};
        ::futimens(folder.get(), times);
      }
    }
    return true;
  }

  // The system's error stays beneath (a full disk, say) with the path.
  bool writeFail(Error* error, const std::string& name) {
    const int code = errno;
    return archiveFail(error, kArchiveErrorWriteFailed,
                       "cannot write " + name + ": " + std::strerror(code),
                       posixFileError(code, rootPath_ / name));
  }

  std::filesystem::path fullPath(const Names& names) const {
    std::filesystem::path path = rootPath_;
    for (const std::string& name : names) path /= name;
    return path;
  }

  UniqueFd root_;
  std::filesystem::path rootPath_;
  mode_t umask_ = processUmask();
  ArchiveExtractionLimits limits_;
  std::vector<std::pair<std::string, UniqueFd>> open_;
  std::vector<FolderFixup> fixups_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

bool ArchiveExtractor::extractFromDescriptor(int fd, const std::filesystem::path& destination,
                                             Error* error, const ArchiveExtractionLimits& limits) {
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.isValid()) {
    if (error) *error = posixFileError(errno, destination);
    return false;
  }
  std::unique_ptr<archive, ArchiveReaderDeleter> reader(::archive_read_new());
  ::archive_read_support_format_zip(reader.get());
  ::archive_read_support_format_tar(reader.get());
  ::archive_read_support_format_gnutar(reader.get());
  // Only filters libarchive decodes itself: none of them starts a program.
  ::archive_read_support_filter_gzip(reader.get());
  ::archive_read_support_filter_bzip2(reader.get());
  ::archive_read_support_filter_xz(reader.get());
  ::archive_read_support_filter_zstd(reader.get());
  if (::archive_read_open_fd(reader.get(), fd, kArchiveReadBlockSize) != ARCHIVE_OK) {
    return archiveFail(error, kArchiveErrorUnreadable, archiveMessage(reader.get()));
  }
  if (::archive_filter_count(reader.get()) > kMaxFilterCount) {
    return archiveFail(error, kArchiveErrorUnreadable, "more than one compression filter");
  }
  ExtractionTarget target(std::move(root), destination, limits);
  return target.extract(reader.get(), error);
}

bool ArchiveExtractor::extractFile(const std::filesystem::path& archive,
                                   const std::filesystem::path& destination, Error* error,
                                   const ArchiveExtractionLimits& limits) {
  if (int code = FileManager::injectedFailure(FileOperation::Open, archive)) {
    if (error) *error = posixFileError(code, archive);
    return false;
  }
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.isValid()) {
    if (error) *error = posixFileError(errno, archive);
    return false;
  }
  return extractFromDescriptor(fd.get(), destination, error, limits);
}

}  // namespace platform
