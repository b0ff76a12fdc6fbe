/*
 * Compares what is on disk in the demo's folder with a stored list of paths, sizes and digests,
 * and deletes only what matches. `prepare` opens the folder, reads the list, walks the tree,
 * judges each entry, and only then removes anything and writes the list anew. `noteWritten` goes
 * the other way: it replaces the list's part at one path with what is on disk there now. Nothing
 * is held in memory between calls, so each one reads the mark and writes it back whole. Entries
 * below the folder are reached through descriptors, one path component at a time, while the mark
 * is read and written by path.
 */
#include "app/program/TarnwellDemoFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/CocoaErrors.h"
#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/security/CodeDirectory.h"
#include "platform/storage/LinkWalk.h"
#include "platform/storage/PrivateFolders.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/WholeFiles.h"

namespace TarnwellDemoFolder {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using platform::Value;

// Bounds on what is read from the folder: a demo writes a few dozen files
// of a few hundred kilobytes.
constexpr std::uintmax_t kMaxMarkBytes = 1 << 20;
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;
// Counted over the whole tree, because every level of `listTree` adds to the same vector: 16384
// entries in all, not per folder.
constexpr std::size_t kMaxEntries = 1 << 14;
// The demo's folder itself is depth 0, so a folder 32 levels below it is still listed and one at
// level 33 makes the listing fail.
constexpr int kMaxDepth = 32;

// What the list says the demo wrote at a path.
struct Written {
  bool folder = false;
  // Size and digest keep these defaults for a folder; only a regular file has them compared.
  std::int64_t size = 0;
  std::string sha256;
};
using List = std::map<std::string, Written>;

// An entry found in the folder now.
struct Entry {
  std::string path;  // in the folder, "/"-separated
  // Taken without following a link. The size serves the comparison with the list, and the device
  // and inode let `remove` recognise the entry again.
  struct stat status {};
};

std::string refusal(const fs::path& folder, const std::string& what) {
  return "the demo folder " + folder.string() + " " + what;
}

// The added slash keeps out siblings that merely begin alike: for the top "state", both "state"
// and "state/a" match, but "state2" does not.
bool isUnder(const std::string& path, const std::string& top) {
  return path == top || path.starts_with(top + "/");
}

// The folder, walked to as LinkWalk walks (its missing parents made when
// `make`, and itself too), and opened; invalid with `problem` set otherwise.
UniqueFd openFolder(const fs::path& folder, bool make, std::string* problem) {
  platform::WalkFailure failure;
  const auto walked = platform::walkToLastEntry(
      folder, platform::LinkTrust::ProtectedLinks,
      make ? platform::MissingFolders::Made : platform::MissingFolders::Refused, &failure);
  if (!walked) {
    *problem = refusal(folder, "cannot be used: " + failure.words);
    return {};
  }
  const char* name = walked->name.c_str();
  if (make) {
    // An entry already there is accepted here whatever its kind; the open below then turns away
    // anything but a real folder.
    const int code = platform::makePrivateFolderAt(walked->folder.get(), name);
    if (code != 0 && code != EEXIST) {
      *problem = refusal(folder, std::string("cannot be made: ") + std::strerror(code));
      return {};
    }
  }
  UniqueFd fd(
      ::openat(walked->folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    *problem = errno == ENOTDIR || errno == ELOOP
                   ? refusal(folder, "is no folder")
                   : refusal(folder, std::string("cannot be opened: ") + std::strerror(errno));
  }
  return fd;
}

// Every entry below the open folder `fd` (parents before what they hold),
// never through a link; false past the bounds or when one cannot be read.
bool listTree(int fd, std::string prefix, int depth, std::vector<Entry>& out) {
  if (depth > kMaxDepth) return false;
  // A second descriptor for the same folder, since `closedir` closes the one it is given, and `fd`
  // belongs to the caller and is still needed below.
  UniqueFd listed(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(listed.get()), ::closedir);
  if (!list) return false;
  // From here the directory stream owns the descriptor; without the release it would be closed
  // twice.
  listed.release();
  std::vector<std::string> names;
  // `readdir` returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (const dirent* child = ::readdir(list.get())) {
    const std::string name = child->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) return false;
  // Directory order is arbitrary; sorting makes the walk, and so the entry a refusal names first,
  // the same each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (out.size() >= kMaxEntries) return false;
    Entry entry{prefix.empty() ? name : prefix + "/" + name, {}};
    if (::fstatat(fd, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Added before the descent, which puts a folder ahead of its contents; `remove` relies on that
    // order.
    out.push_back(entry);
    if (!S_ISDIR(entry.status.st_mode)) continue;
    UniqueFd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // `prefix` is taken by value because the nested call grows `out`, which may move its elements
    // and would leave a reference to this path dangling.
    if (!child || !listTree(child.get(), out.back().path, depth + 1, out)) return false;
  }
  return true;
}

// The open folder holding `path` (a path in the folder `root`), reached
// without following a link; invalid otherwise.
UniqueFd folderHolding(int root, const std::string& path) {
  // For "state/a/b" this opens "state", then "a". For a name directly in the folder the parent
  // path is empty, the loop does not run, and the result is a new descriptor for the root.
  UniqueFd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const fs::path above = fs::path(path).parent_path();
  for (const auto& part : above) {
    if (!current) break;
    // The argument is evaluated before the reset, so the old folder is still open while the next
    // is opened relative to it.
    current.reset(
        ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

// The SHA-256 of the regular file at `path` in `root`; nothing when it
// cannot be read.
std::optional<std::string> digestOf(int root, const std::string& path) {
  const UniqueFd above = folderHolding(root, path);
  if (!above) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer should a FIFO stand at this path.
  UniqueFd file(::openat(above.get(), fs::path(path).filename().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::nullopt;
  return platform::sha256OfDescriptor(file.get(), nullptr, kMaxFileBytes);
}

Value toValue(const List& list) {
  Value entries = Value(platform::Dictionary{});
  for (const auto& [path, written] : list) {
    entries.set(Value(path), written.folder ? Value::dictionary({{"folder", true}})
                                            : Value::dictionary({{"size", written.size},
                                                                 {"sha256", written.sha256}}));
  }
  return Value::dictionary({{"written", entries}});
}

// One malformed entry rejects the whole list, so that no partial list is taken for the full
// record.
std::optional<List> fromValue(const Value& value) {
  if (!value.isDictionary() || !value["written"].isDictionary()) return std::nullopt;
  List list;
  for (const auto& [path, written] : value["written"].asDictionary()) {
    if (!path.isString() || !written.isDictionary()) return std::nullopt;
    Written entry;
    entry.folder = written["folder"].boolValue();
    entry.size = written["size"].integerValue();
    entry.sha256 = written["sha256"].asString();
    list[path.asString()] = entry;
  }
  return list;
}

// The list in the folder's mark: none when there is no mark (`marked`
// false); `problem` set when one is there that cannot be read.
std::optional<List> readList(const fs::path& folder, bool* marked, std::string* problem) {
  platform::Error error;
  const std::optional<platform::Data> bytes = platform::readFileBytes(
      folder / kMarkName, &error, kMaxMarkBytes, nullptr, platform::FileOwner::ThisUser);
  *marked = bytes || error.code() != platform::kFileReadNoSuchFileError;
  // A missing mark counts as an empty list, not a failure: an empty folder then passes in
  // `prepare`, while any entry in an unmarked one is unlisted and refused.
  if (!*marked) return List{};
  std::optional<List> list;
  if (bytes) {
    if (std::optional<Value> value = platform::PropertyList::read(*bytes, &error))
      list = fromValue(*value);
  }
  if (!list)
    *problem =
        refusal(folder, std::string("holds ") + kMarkName + ", which cannot be read (" +
                            (bytes ? "not a list a demo wrote" : error.localizedDescription()) +
                            "); name a new or empty folder");
  return list;
}

bool writeList(const fs::path& folder, const List& list) {
  const std::optional<platform::Data> bytes =
      platform::PropertyList::write(toValue(list), platform::PropertyListFormat::Xml, nullptr);
  return bytes && platform::writeFileBytesAtomically(folder / kMarkName, *bytes, nullptr, nullptr,
                                                     platform::MissingFolders::Refused);
}

// Why an entry found is not one the list holds as the demo wrote it;
// nothing when it is.
std::optional<std::string> notTheDemos(int root, const Entry& entry, const List& list) {
  const auto listed = list.find(entry.path);
  const bool folder = S_ISDIR(entry.status.st_mode);
  // The kind must agree as well as the path. A link, socket or FIFO is refused even under a listed
  // name.
  if (listed == list.end() || listed->second.folder != folder ||
      (!folder && !S_ISREG(entry.status.st_mode)))
    return "holds " + entry.path + ", which no demo wrote; name a new or empty folder";
  if (folder) return std::nullopt;
  // The digest is worked out only when the sizes agree. One that cannot be computed is an empty
  // optional, which never equals the listed string, so an unreadable file counts as changed.
  if (entry.status.st_size != listed->second.size ||
      digestOf(root, entry.path) != listed->second.sha256)
    return "holds " + entry.path +
           ", which was changed since a demo wrote it; name a new or empty folder";
  return std::nullopt;
}

// Removes the entries found, the last first (what a folder holds before
// the folder), each only while it is still the very entry looked at.
std::optional<std::string> remove(int root, const std::vector<Entry>& entries) {
  // With "state", "state/a" and "state/a/b" found, b goes first and "state" last, since a folder
  // can only be removed once empty.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const UniqueFd above = folderHolding(root, it->path);
    const std::string name = fs::path(it->path).filename().string();
    struct stat now {};
    if (!above || ::fstatat(above.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != it->status.st_dev || now.st_ino != it->status.st_ino)
      return "changed while it was cleared (" + it->path + "); name a new or empty folder";
    const bool folder = S_ISDIR(now.st_mode);
    // AT_REMOVEDIR fails on a folder that is not empty, so a file added after the listing stops
    // the clearing instead of being deleted with its folder.
    if (::unlinkat(above.get(), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
      return "cannot be cleared (" + it->path + ": " + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> prepare(const fs::path& folder, bool clearsState) {
  std::string problem;
  const UniqueFd root = openFolder(folder, true, &problem);
  if (!root) return problem;
  bool marked = false;
  const std::optional<List> list = readList(folder, &marked, &problem);
  if (!list) return problem;
  std::vector<Entry> entries;
  if (!listTree(root.get(), "", 0, entries))
    return refusal(folder, "cannot be read to its end; name a new or empty folder");
  std::vector<Entry> cleared;
  List kept;
  for (const Entry& entry : entries) {
    // The mark does not list itself. Only the one at the top is skipped; a file of that name
    // deeper down has a longer path and is judged like the rest.
    if (entry.path == kMarkName) continue;
    // Entries that will be kept are checked too, and the first refusal returns before anything has
    // been removed.
    if (auto why = notTheDemos(root.get(), entry, *list)) return refusal(folder, *why);
    if (isUnder(entry.path, kStateFolderName) && !clearsState) {
      // `at` cannot throw here, because `notTheDemos` has just found this path in the list.
      kept[entry.path] = list->at(entry.path);
    } else {
      cleared.push_back(entry);
    }
  }
  if (auto why = remove(root.get(), cleared)) return refusal(folder, *why);
  // Written after the removal and even when nothing was kept, which marks a new folder. If the
  // removal stops midway the old list stays, and its paths that are already gone do no harm, as
  // only entries found on disk are checked.
  if (!writeList(folder, kept)) return refusal(folder, "cannot be written");
  return std::nullopt;
}

bool noteWritten(const fs::path& folder, const std::string& entry) {
  std::string problem;
  const UniqueFd root = openFolder(folder, false, &problem);
  bool marked = false;
  std::optional<List> list = readList(folder, &marked, &problem);
  if (!root || !list) return false;
  // Dropping the old part first lets files deleted since then leave the list. When nothing exists
  // at `entry` any more, the list is simply written without it.
  std::erase_if(*list, [&](const auto& listed) { return isUnder(listed.first, entry); });
  const UniqueFd above = folderHolding(root.get(), entry);
  Entry top{entry, {}};
  std::vector<Entry> found;
  if (above && ::fstatat(above.get(), fs::path(entry).filename().c_str(), &top.status,
                         AT_SYMLINK_NOFOLLOW) == 0) {
    found.push_back(top);
    if (S_ISDIR(top.status.st_mode)) {
      // Listed from depth 1 with `entry` as the prefix, so the paths come out relative to the
      // demo's folder, as `prepare` will see them.
      UniqueFd inside(::openat(above.get(), fs::path(entry).filename().c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inside || !listTree(inside.get(), entry, 1, found)) return false;
    }
  }
  // Only folders and regular files are recorded; another kind of entry stays unlisted, and a later
  // `prepare` refuses the folder because of it.
  for (const Entry& written : found) {
    if (S_ISDIR(written.status.st_mode)) {
      (*list)[written.path] = Written{true, 0, {}};
    } else if (S_ISREG(written.status.st_mode)) {
      std::optional<std::string> digest = digestOf(root.get(), written.path);
      // One unreadable file gives up the whole update, leaving the mark as it was.
      if (!digest) return false;
      (*list)[written.path] = Written{false, written.status.st_size, std::move(*digest)};
    }
  }
  return writeList(folder, *list);
}

}  // namespace TarnwellDemoFolder
