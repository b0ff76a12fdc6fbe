#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/PropertyList.h"

namespace fs = std::filesystem;
using platform::UniqueFd;
using platform::Value;

namespace {

constexpr char kRecordsFile[] = "installed.plist";
constexpr char kRecordsScratch[] = ".installed.plist.new";
constexpr off_t kMaxRecordsBytes = 4 << 20;

std::mutex& recordsLock() {
  static std::mutex lock;
  return lock;
}

bool ownedBySystem(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The records' folder, made as needed, opened from "/" without following a
// link; every folder on its way root's and written by nobody else (a sticky
// folder, such as /tmp in tests, only above the system domain's own).
UniqueFd openRecordsFolder(const fs::path& folder, bool create) {
  if (!folder.is_absolute()) return {};
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat above {};
  if (!current.isValid() || ::fstat(current.get(), &above) != 0) return {};
  for (const fs::path& part : folder.relative_path()) {
    if (part.empty()) continue;
    if (part == "." || part == "..") return {};
    UniqueFd next = platform::openDirectoryBeneath(current.get(), part.c_str());
    if (!next.isValid() && errno == ENOENT && create) {
      if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return {};
      next = platform::openDirectoryBeneath(current.get(), part.c_str());
    }
    struct stat st {};
    if (!next.isValid() || ::fstat(next.get(), &st) != 0 || !ownedBySystem(st.st_uid)) return {};
    if (platform::othersMayWriteFolder(current.get(), above) && (above.st_mode & S_ISVTX) == 0) {
      return {};
    }
    current = std::move(next);
    above = st;
  }
  if (platform::othersMayWriteFolder(current.get(), above)) return {};
  return current;
}

std::vector<Value> readRecords(int folder) {
  UniqueFd file(::openat(folder, kRecordsFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file.isValid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !ownedBySystem(st.st_uid) || st.st_size > kMaxRecordsBytes) {
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  const std::optional<Value> list = platform::PropertyList::read(bytes, nullptr);
  if (!list || !list->isArray()) return {};
  return list->asArray();
}

bool writeRecords(int folder, const std::vector<Value>& records) {
  const std::optional<platform::Data> bytes = platform::PropertyList::write(
      Value(platform::Array(records)), platform::PropertyListFormat::Binary, nullptr);
  if (!bytes) return false;
  ::unlinkat(folder, kRecordsScratch, 0);
  UniqueFd file(::openat(folder, kRecordsScratch,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.isValid()) return false;
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(file.get(), bytes->data() + done, bytes->size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(file.get()) == 0 && ::renameat(folder, kRecordsScratch, folder, kRecordsFile) == 0;
}

Value entryOf(const QNPrivilegedInstallRecords::Identity& item) {
  return Value::dictionary({{Value("device"), Value(static_cast<std::int64_t>(item.device))},
                            {Value("inode"), Value(static_cast<std::int64_t>(item.inode))},
                            {Value("birth"), Value(item.birth)}});
}

bool matches(const Value& record, const QNPrivilegedInstallRecords::Identity& item) {
  if (!record.isDictionary()) return false;
  const Value wanted = entryOf(item);
  for (const char* key : {"device", "inode", "birth"}) {
    if (record[Value(key)] != wanted[Value(key)]) return false;
  }
  return true;
}

}  // namespace

QNPrivilegedInstallRecords::QNPrivilegedInstallRecords(fs::path folder)
    : folder_(std::move(folder)) {}

std::optional<QNPrivilegedInstallRecords::Identity> QNPrivilegedInstallRecords::identityOf(
    int parent, const char* name) {
  struct statx st {};
  if (::statx(parent, name, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) {
    return std::nullopt;
  }
  Identity identity;
  identity.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.inode = st.stx_ino;
  if (st.stx_mask & STATX_BTIME) {
    identity.birth = st.stx_btime.tv_sec * 1'000'000'000LL + st.stx_btime.tv_nsec;
  }
  return identity;
}

std::optional<uid_t> QNPrivilegedInstallRecords::installedFor(const Identity& item) const {
  if (folder_.empty()) return std::nullopt;
  std::lock_guard lock(recordsLock());
  const UniqueFd folder = openRecordsFolder(folder_, false);
  if (!folder.isValid()) return std::nullopt;
  for (const Value& record : readRecords(folder.get())) {
    const Value uid = matches(record, item) ? record[Value("uid")] : Value();
    if (uid.isInteger() && uid.integerValue() >= 0) return static_cast<uid_t>(uid.integerValue());
  }
  return std::nullopt;
}

bool QNPrivilegedInstallRecords::record(const Identity& item, uid_t uid) const {
  if (folder_.empty()) return false;
  std::lock_guard lock(recordsLock());
  const UniqueFd folder = openRecordsFolder(folder_, true);
  if (!folder.isValid()) return false;
  std::vector<Value> records = readRecords(folder.get());
  std::erase_if(records, [&](const Value& record) { return matches(record, item); });
  // Room is made from the user's own oldest records only: no user pushes
  // out what was installed for another.
  const Value owner(static_cast<std::int64_t>(uid));
  auto isOwners = [&](const Value& record) {
    return record.isDictionary() && record[Value("uid")] == owner;
  };
  while (records.size() >= kMaxRecords ||
         static_cast<std::size_t>(std::count_if(records.begin(), records.end(), isOwners)) >=
             kMaxRecordsPerUser) {
    const auto oldest = std::find_if(records.begin(), records.end(), isOwners);
    if (oldest == records.end()) return false;
    records.erase(oldest);
  }
  Value entry = entryOf(item);
  entry.set(Value("uid"), Value(static_cast<std::int64_t>(uid)));
  records.push_back(std::move(entry));
  return writeRecords(folder.get(), records);
}
