/*
 * Walks a bundle's folder tree and either records its entries or compares them with a code
 * directory's. Both entry points hand EntryWalk a visitor: the walk opens, classifies and bounds
 * an entry, then the visitor digests it or looks it up, and a false from the visitor ends the walk
 * with the error it set. Both sides reduce modes through sealedMode, so a change there changes
 * which existing signatures still match.
 */
#include "platform/security/BundleSeal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/core/UniqueFd.h"
#include "platform/security/StaticCode.h"

namespace platform {

namespace {

// An entry as the walk found it: `file` reads a regular file's content.
struct FoundEntry {
  CodeEntryKind kind = CodeEntryKind::File;
  std::string path;
  struct stat status {};
  // Borrowed from the walk and open only during the visit, so a visitor must finish reading before
  // it returns; -1 for a folder or a link.
  int file = -1;
  std::string target;
};

// A folder loses its setuid, setgid and sticky bits, since a new folder can inherit setgid from
// its parent: 02755 seals as 0755. A file keeps them, so gaining setuid (0755 to 04755) counts as
// a change. A link gives 0 because its line in the directory holds no mode.
mode_t sealedMode(CodeEntryKind kind, mode_t mode) {
  switch (kind) {
    case CodeEntryKind::File:
      return mode & 07777;
    case CodeEntryKind::Folder:
      return mode & 0777;
    case CodeEntryKind::Link:
      return 0;
  }
  return 0;
}

bool failed(Error* error, CodeSignatureStatus status, std::string message) {
  if (error) *error = codeSignatureError(status, std::move(message));
  return false;
}

// Good for one walk: bytes_ grows over the whole tree and is not reset. The recursion holds two
// descriptors for each folder level below the root, so the depth bound also limits how many are
// open.
class EntryWalk {
 public:
  using Visit = std::function<bool(const FoundEntry&, Error*)>;
  explicit EntryWalk(Visit visit) : visit_(std::move(visit)) {}

  bool walk(int bundle, Error* error) {
    FoundEntry root;
    root.kind = CodeEntryKind::Folder;
    root.path = ".";
    if (::fstat(bundle, &root.status) != 0 || !S_ISDIR(root.status.st_mode))
      return failed(error, kCodeSignatureBadObjectFormat, "The bundle is not a folder");
    // The root is itself an entry, with the path ".", and counts towards the bound.
    entries_ = 1;
    return visit_(root, error) && walkFolder(bundle, "", 1, error);
  }

 private:
  bool walkFolder(int folder, const std::string& prefix, std::size_t depth, Error* error) {
    std::vector<std::string> names;
    if (!listNames(folder, prefix, &names, error)) return false;
    for (const std::string& name : names) {
      const std::string path = prefix.empty() ? name : prefix + "/" + name;
      if (path == kCodeSignaturePathInBundle) continue;
      if (++entries_ > kMaxCodeEntries)
        return failed(error, kCodeSignatureFailed,
                      "The bundle holds more than " + std::to_string(kMaxCodeEntries) + " entries");
      if (path.size() > kMaxCodePathLength)
        return failed(error, kCodeSignatureFailed, "A path in the bundle is too long: " + path);
      if (!walkEntry(folder, name, path, depth, error)) return false;
    }
    return true;
  }

  bool walkEntry(int folder, const std::string& name, const std::string& path, std::size_t depth,
                 Error* error) {
    const UniqueFd held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    FoundEntry found;
    found.path = path;
    if (!held.isValid() || ::fstat(held.get(), &found.status) != 0) return unreadable(path, error);
    const mode_t type = found.status.st_mode & S_IFMT;
    if (type == S_IFLNK) {
      found.kind = CodeEntryKind::Link;
      // One byte over the bound, because readlinkat cuts a long target without an error: a result
      // of kMaxCodeLinkTargetLength + 1 shows that the target is too long. The empty path makes it
      // read the link that held refers to.
      std::string target(kMaxCodeLinkTargetLength + 1, '\0');
      const ssize_t length = ::readlinkat(held.get(), "", target.data(), target.size());
      if (length < 0) return unreadable(path, error);
      if (static_cast<std::size_t>(length) > kMaxCodeLinkTargetLength)
        return failed(error, kCodeSignatureFailed, "A link's target is too long: " + path);
      target.resize(static_cast<std::size_t>(length));
      found.target = std::move(target);
      return visit_(found, error);
    }
    if (type == S_IFDIR) {
      found.kind = CodeEntryKind::Folder;
      // Entries directly in the bundle have depth 1, so a folder's path may have kMaxCodeDepth
      // names and a file in it one more, the number isEntryPath accepts.
      if (depth > kMaxCodeDepth)
        return failed(error, kCodeSignatureFailed, "The bundle's folders nest too deep: " + path);
      // An O_PATH descriptor cannot be listed; opening "." through it gives a readable one for the
      // same folder.
      const UniqueFd inner(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!inner.isValid()) return unreadable(path, error);
      return visit_(found, error) && walkFolder(inner.get(), path, depth + 1, error);
    }
    if (type == S_IFREG) {
      found.kind = CodeEntryKind::File;
      // Sizes are summed before the content is read, so a file that passes the bound is refused
      // without being digested.
      bytes_ += static_cast<std::uint64_t>(found.status.st_size);
      if (bytes_ > kMaxCodeSealedBytes)
        return failed(error, kCodeSignatureFailed, "The bundle's files are too large to seal");
      // The object the name gave, opened for reading: never the name again.
      const std::string self = "/proc/self/fd/" + std::to_string(held.get());
      const UniqueFd file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (!file.isValid()) return unreadable(path, error);
      found.file = file.get();
      return visit_(found, error);
    }
    return failed(error, kCodeSignatureBadObjectFormat,
                  path + " in the bundle is neither a file, a folder nor a link");
  }

  // The names in the folder, in byte order.
  bool listNames(int folder, const std::string& prefix, std::vector<std::string>* names,
                 Error* error) {
    // The stream needs a descriptor of its own: fdopendir takes it over and closedir closes it,
    // while walkFolder goes on using folder for openat.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!stream) {
      if (listed >= 0) ::close(listed);
      return unreadable(prefix.empty() ? "." : prefix, error);
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // starts at zero and is saved before closedir can change it.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // One past the bound is enough for the caller to refuse.
      if (entries_ + names->size() > kMaxCodeEntries) break;
      names->emplace_back(name);
    }
    const int failure = errno;
    ::closedir(stream);
    if (failure != 0) return unreadable(prefix.empty() ? "." : prefix, error);
    // readdir's order is arbitrary; sorting makes the same bundle seal to the same list. The order
    // holds within a folder, not over whole paths: a folder a holding x beside a file a.b gives a,
    // a/x, a.b, though a.b sorts before a/x as text.
    std::sort(names->begin(), names->end());
    return true;
  }

  static bool unreadable(const std::string& path, Error* error) {
    return failed(error, kCodeSignatureFailed,
                  path + " in the bundle cannot be read (" + std::strerror(errno) + ")");
  }

  Visit visit_;
  std::size_t entries_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

std::optional<std::vector<CodeEntry>> sealBundleEntries(int bundle, Error* error) {
  std::vector<CodeEntry> entries;
  EntryWalk walk([&](const FoundEntry& found, Error* failure) {
    CodeEntry entry;
    entry.kind = found.kind;
    entry.path = found.path;
    entry.mode = sealedMode(found.kind, found.status.st_mode);
    entry.target = found.target;
    if (found.kind == CodeEntryKind::File) {
      entry.size = static_cast<std::uint64_t>(found.status.st_size);
      // The size taken before reading is the limit: a file that has grown past it gives no digest,
      // while one that has shrunk gives a digest but fails the size comparison below.
      const auto digest = sha256OfDescriptor(found.file, nullptr, entry.size);
      struct stat after {};
      // A file written to while it is read would be sealed as no state it had.
      if (!digest || ::fstat(found.file, &after) != 0 || after.st_size != found.status.st_size ||
          after.st_ctim.tv_sec != found.status.st_ctim.tv_sec ||
          after.st_ctim.tv_nsec != found.status.st_ctim.tv_nsec)
        return failed(failure, kCodeSignatureFailed, found.path + " cannot be read whole");
      entry.digest = *digest;
    }
    entries.push_back(std::move(entry));
    return true;
  });
  if (!walk.walk(bundle, error)) return std::nullopt;
  return entries;
}

bool checkBundleEntries(int bundle, const CodeDirectory& directory, const struct stat* checked,
                        Error* error) {
  // The keys are views of the directory's own path strings, and the indexes are those of seen.
  // Were a path listed twice, the second would count as missing; CodeDirectory::parse refuses such
  // a list.
  std::unordered_map<std::string_view, std::size_t> sealed;
  for (std::size_t i = 0; i < directory.entries.size(); ++i)
    sealed.emplace(directory.entries[i].path, i);
  const std::string executable = directory.executablePath();
  std::vector<bool> seen(directory.entries.size());
  // A changed Info.plist is told only when nothing else changed: the code
  // itself comes first.
  std::optional<std::string> infoPlistChange;
  // What went wrong with the entry at the path; false when the walk ends there.
  const auto mismatch = [&](std::string_view path, std::string what, Error* failure) {
    if (path == kInfoPlistPathInBundle) {
      // Only the first change is kept, and true lets the walk continue: if Info.plist and a
      // library both changed, the library is the one reported.
      if (!infoPlistChange) infoPlistChange = "The Info.plist " + what;
      return true;
    }
    if (path == executable)
      return failed(failure, kCodeSignatureFailed, "The main executable " + what);
    return failed(failure, kCodeSignatureFailed, std::string(path) + " in the bundle " + what);
  };
  EntryWalk walk([&](const FoundEntry& found, Error* failure) {
    const auto at = sealed.find(found.path);
    if (at == sealed.end()) return mismatch(found.path, "was added", failure);
    seen[at->second] = true;
    const CodeEntry& entry = directory.entries[at->second];
    if (entry.kind != found.kind || entry.mode != sealedMode(found.kind, found.status.st_mode) ||
        entry.target != found.target ||
        (found.kind == CodeEntryKind::File &&
         entry.size != static_cast<std::uint64_t>(found.status.st_size))) {
      return mismatch(found.path, "was modified", failure);
    }
    if (found.kind != CodeEntryKind::File) return true;
    // Device and inode together identify a file. Only the digest is skipped, as kind, mode and
    // size were compared above; a different file at the executable's path is read like any other.
    if (checked && found.path == executable && checked->st_dev == found.status.st_dev &&
        checked->st_ino == found.status.st_ino) {
      return true;
    }
    const auto digest = sha256OfDescriptor(found.file, nullptr, entry.size);
    if (!digest || *digest != entry.digest) return mismatch(found.path, "was modified", failure);
    return true;
  });
  if (!walk.walk(bundle, error)) return false;
  // The walk finds additions and changes; a sealed entry it never met is missing. A missing
  // Info.plist is noted by mismatch and the loop goes on.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i] && !mismatch(directory.entries[i].path, "is missing", error)) return false;
  }
  if (infoPlistChange) return failed(error, kCodeSignatureInfoPlistFailed, *infoPlistChange);
  return true;
}

}  // namespace platform
