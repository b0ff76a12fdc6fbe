#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FolderTrust.h"

namespace fs = std::filesystem;
using platform::UniqueFd;
using Identity = QNPrivilegedInstallRecords::Identity;

namespace {

// Written under this name, then renamed to the record's: a record is whole
// or absent. Names starting with "." are never records.
constexpr char kScratchName[] = ".record.new";

// Lock order: this process lock, then the flock on the records folder.
std::mutex& recordsLock() {
  static std::mutex lock;
  return lock;
}

// A folder of the system written by nobody else.
bool isSystemsAlone(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && platform::isSystemUser(st.st_uid) &&
         !platform::othersMayWriteFolder(folder, st);
}

// The records' folder, made as needed, opened from "/" without following a
// link; every folder on its way root's and written by nobody else (a sticky
// folder, such as /tmp in tests, only above the system domain's own).
UniqueFd openRecordsFolder(const fs::path& folder, bool create) {
  static constexpr platform::SystemFolderCreation kCreation{0700, 0700};
  UniqueFd records = platform::openSystemFolder(folder, create ? &kCreation : nullptr);
  if (!records.isValid() || !isSystemsAlone(records.get())) return {};
  return records;
}

// Holds the records against another process of the same job.
class FolderLock {
 public:
  explicit FolderLock(int folder) : folder_(folder) {
    while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() { ::flock(folder_, LOCK_UN); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int folder_;
};

// What the open folder lists, "." and ".." aside.
std::vector<std::string> namesIn(int folder) {
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(listed), ::closedir);
  if (!list) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(list.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

template <typename Number>
bool parseDecimal(std::string_view text, Number* out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The users with a folder of records: names that are a user id.
std::vector<uid_t> usersIn(int records) {
  std::vector<uid_t> users;
  for (const std::string& name : namesIn(records)) {
    uid_t uid = 0;
    if (name.front() != '+' && parseDecimal(name, &uid) && uid != static_cast<uid_t>(-1) &&
        std::to_string(uid) == name) {
      users.push_back(uid);
    }
  }
  return users;
}

// The folder of `uid`'s records, made when asked to; invalid when it is
// missing, a link, or not the system's alone.
UniqueFd openUserFolder(int records, uid_t uid, bool create) {
  const std::string name = std::to_string(uid);
  if (create && ::mkdirat(records, name.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd folder = platform::openDirectoryBeneath(records, name.c_str());
  if (!folder.isValid() || !isSystemsAlone(folder.get())) return {};
  return folder;
}

std::vector<std::string> recordNamesIn(int userFolder) {
  std::vector<std::string> names = namesIn(userFolder);
  std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
  return names;
}

std::string recordName(const Identity& item) {
  return std::to_string(item.device) + "_" + std::to_string(item.inode) + "_" +
         std::to_string(item.birth);
}

std::optional<Identity> identityOfRecordName(const std::string& name) {
  const std::size_t first = name.find('_');
  const std::size_t second = first == std::string::npos ? first : name.find('_', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string_view text(name);
  Identity item;
  if (!parseDecimal(text.substr(0, first), &item.device) ||
      !parseDecimal(text.substr(first + 1, second - first - 1), &item.inode) ||
      !parseDecimal(text.substr(second + 1), &item.birth)) {
    return std::nullopt;
  }
  return item;
}

// The path a record holds: a regular file of the system's, a path at most
// PATH_MAX long.
std::optional<std::string> readLocation(int userFolder, const char* name) {
  UniqueFd file(::openat(userFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file.isValid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !platform::isSystemUser(st.st_uid) || st.st_size <= 0 || st.st_size > PATH_MAX) {
    return std::nullopt;
  }
  std::string location(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < location.size()) {
    const ssize_t n = ::read(file.get(), location.data() + done, location.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return location;
}

// The item, its location aside.
std::optional<Identity> identityAt(int parent, const char* name) {
  const std::optional<platform::FileIdentity> found = platform::fileIdentityAt(parent, name);
  if (!found) return std::nullopt;
  Identity identity;
  static_cast<platform::FileIdentity&>(identity) = *found;
  return identity;
}

enum class Presence { There, Gone, Unknown };

bool meansGone(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EINVAL;
}

// Whether `location` still leads to `item`, through no link.
Presence presenceOf(const std::string& location, const Identity& item) {
  const fs::path path(location);
  if (!path.is_absolute() || !path.has_filename()) return Presence::Gone;
  const UniqueFd parent = platform::openDirectoryAtPathWithoutLinks(path.parent_path());
  if (!parent.isValid()) return meansGone(errno) ? Presence::Gone : Presence::Unknown;
  const std::optional<Identity> found = identityAt(parent.get(), path.filename().c_str());
  if (!found) return meansGone(errno) ? Presence::Gone : Presence::Unknown;
  return *found == item ? Presence::There : Presence::Gone;
}

// Drops the records in the user's folder whose item is gone; how many.
std::size_t dropGoneIn(int userFolder) {
  std::size_t dropped = 0;
  for (const std::string& name : recordNamesIn(userFolder)) {
    const std::optional<Identity> item = identityOfRecordName(name);
    const std::optional<std::string> location = readLocation(userFolder, name.c_str());
    if (item && location && presenceOf(*location, *item) != Presence::Gone) continue;
    if (::unlinkat(userFolder, name.c_str(), 0) == 0) ++dropped;
  }
  return dropped;
}

// Drops the user's record written longest ago; false when it holds none.
bool dropOldestIn(int userFolder) {
  std::string oldest;
  statx_timestamp oldestTime{};
  for (const std::string& name : recordNamesIn(userFolder)) {
    struct statx st {};
    if (::statx(userFolder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME, &st) != 0) continue;
    const auto& t = st.stx_mtime;
    if (oldest.empty() || t.tv_sec < oldestTime.tv_sec ||
        (t.tv_sec == oldestTime.tv_sec && t.tv_nsec < oldestTime.tv_nsec)) {
      oldest = name;
      oldestTime = t;
    }
  }
  return !oldest.empty() && ::unlinkat(userFolder, oldest.c_str(), 0) == 0;
}

std::size_t recordsOfEveryone(int records) {
  std::size_t count = 0;
  for (uid_t uid : usersIn(records)) {
    if (UniqueFd folder = openUserFolder(records, uid, false); folder.isValid()) {
      count += recordNamesIn(folder.get()).size();
    }
  }
  return count;
}

// Drops the records of items gone, every user's; a user left with none
// keeps no folder, but for `writing` (whose record is about to be written).
std::size_t dropGoneOfEveryone(int records, std::optional<uid_t> writing = std::nullopt) {
  std::size_t dropped = 0;
  for (uid_t uid : usersIn(records)) {
    UniqueFd folder = openUserFolder(records, uid, false);
    if (!folder.isValid()) continue;
    dropped += dropGoneIn(folder.get());
    if (uid != writing && recordNamesIn(folder.get()).empty()) {
      ::unlinkat(records, std::to_string(uid).c_str(), AT_REMOVEDIR);
    }
  }
  return dropped;
}

bool writeRecord(int userFolder, const std::string& name, const std::string& location) {
  ::unlinkat(userFolder, kScratchName, 0);
  UniqueFd file(::openat(userFolder, kScratchName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.isValid()) return false;
  std::size_t done = 0;
  while (done < location.size()) {
    const ssize_t n = ::write(file.get(), location.data() + done, location.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // Its age to the nanosecond (the file system's own clock may tick in
  // milliseconds): the oldest of a user's records goes first.
  timespec now[2]{};
  ::clock_gettime(CLOCK_REALTIME, &now[0]);
  now[1] = now[0];
  return ::futimens(file.get(), now) == 0 && ::fsync(file.get()) == 0 &&
         ::renameat(userFolder, kScratchName, userFolder, name.c_str()) == 0;
}

}  // namespace

QNPrivilegedInstallRecords::QNPrivilegedInstallRecords(fs::path folder)
    : QNPrivilegedInstallRecords(std::move(folder), Limits()) {}

QNPrivilegedInstallRecords::QNPrivilegedInstallRecords(fs::path folder, Limits limits)
    : folder_(std::move(folder)), limits_(limits) {}

std::optional<Identity> QNPrivilegedInstallRecords::identityOf(int parent, const char* name) {
  std::optional<Identity> identity = identityAt(parent, name);
  if (identity) identity->location = locationOf(parent, name);
  return identity;
}

std::string QNPrivilegedInstallRecords::locationOf(int folder, const char* name) {
  std::error_code ec;
  const fs::path held = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
  if (ec || !held.is_absolute()) return {};
  return (held / name).string();
}

std::optional<uid_t> QNPrivilegedInstallRecords::installedFor(const Identity& item) const {
  if (folder_.empty()) return std::nullopt;
  std::lock_guard lock(recordsLock());
  const UniqueFd records = openRecordsFolder(folder_, false);
  if (!records.isValid()) return std::nullopt;
  const FolderLock held(records.get());
  const std::string name = recordName(item);
  for (uid_t uid : usersIn(records.get())) {
    const UniqueFd folder = openUserFolder(records.get(), uid, false);
    const std::optional<std::string> location =
        folder.isValid() ? readLocation(folder.get(), name.c_str()) : std::nullopt;
    if (!location) continue;
    switch (presenceOf(*location, item)) {
      case Presence::There:
        return uid;
      case Presence::Gone:
        ::unlinkat(folder.get(), name.c_str(), 0);
        break;
      case Presence::Unknown:
        // Not vouched for now, kept for when it can be looked at.
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool QNPrivilegedInstallRecords::record(const Identity& item, uid_t uid, std::string* why) const {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (folder_.empty()) return fail("no install records are kept");
  if (!fs::path(item.location).is_absolute()) return fail("where the item lies is not known");
  if (item.location.size() > PATH_MAX) return fail("the item's path is too long to record");
  std::lock_guard lock(recordsLock());
  const UniqueFd records = openRecordsFolder(folder_, true);
  if (!records.isValid()) {
    return fail("the install records folder " + folder_.string() +
                " cannot be made, or others may change it");
  }
  const FolderLock held(records.get());
  const std::string name = recordName(item);
  // What was recorded of the item before goes, whoever it was for.
  for (uid_t other : usersIn(records.get())) {
    if (UniqueFd folder = openUserFolder(records.get(), other, false); folder.isValid()) {
      ::unlinkat(folder.get(), name.c_str(), 0);
    }
  }
  const UniqueFd own = openUserFolder(records.get(), uid, true);
  if (!own.isValid()) return fail("the install records of this user cannot be kept");
  if (std::optional<std::string> full = makeRoom(records.get(), uid, own.get())) {
    return fail(std::move(*full));
  }
  if (!writeRecord(own.get(), name, item.location)) {
    return fail(std::string("the install record could not be written: ") + std::strerror(errno));
  }
  return true;
}

std::optional<std::string> QNPrivilegedInstallRecords::makeRoom(int records, uid_t uid,
                                                                int own) const {
  // Room is made from the user's own records only: no user pushes out what
  // was installed for another.
  std::size_t ownCount = recordNamesIn(own).size();
  if (ownCount >= limits_.perUser) ownCount -= dropGoneIn(own);
  while (ownCount >= limits_.perUser && dropOldestIn(own)) --ownCount;
  // Each user holds less than its share once it records (as this user does
  // now): while every user's full share fits, so does this record, uncounted.
  if (usersIn(records).size() * limits_.perUser <= limits_.total) return std::nullopt;
  std::size_t total = recordsOfEveryone(records);
  if (total >= limits_.total) total -= dropGoneOfEveryone(records, uid);
  for (; total >= limits_.total; --total, --ownCount) {
    if (ownCount == 0 || !dropOldestIn(own)) {
      return "the install records are full of other users' records (" + std::to_string(total) +
             " of " + std::to_string(limits_.total) + ")";
    }
  }
  return std::nullopt;
}

std::size_t QNPrivilegedInstallRecords::dropGone() const {
  if (folder_.empty()) return 0;
  std::lock_guard lock(recordsLock());
  const UniqueFd records = openRecordsFolder(folder_, false);
  if (!records.isValid()) return 0;
  const FolderLock held(records.get());
  return dropGoneOfEveryone(records.get());
}
