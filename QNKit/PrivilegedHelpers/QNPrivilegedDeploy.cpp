#include "QNKit/PrivilegedHelpers/QNPrivilegedDeploy.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedVersionOrder.h"
#include "platform/core/Log.h"
#include "platform/core/UUID.h"
#include "platform/core/Value.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/TreeRemoval.h"
#include "platform/storage/WholeFiles.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::UniqueFd;
using Outcome = QNPrivilegedDeploy::Outcome;

namespace {

constexpr char kDeployFolderSuffix[] = ".deploy";
// In the work folder: the folder the import writes in (the requester's
// while it does), the name a new file is made under, and the name an item a
// step removes goes to (a placeholder takes its place meanwhile).
constexpr char kImportFolderName[] = "import";
constexpr char kNewFileName[] = "new";
constexpr char kRemovedName[] = "removed";
constexpr int kWorkFolderAttempts = 16;
// What a tree the tool deploys may hold (those of a tree survey): the
// import stops there.
constexpr std::size_t kMaxDepth = platform::TreeSurveyLimits{}.maxDepth;
constexpr std::size_t kMaxEntries = platform::TreeSurveyLimits{}.maxEntries;

std::string heldPath(int folder) { return "/proc/self/fd/" + std::to_string(folder); }

Outcome refused(std::string why) { return {std::move(why), std::nullopt}; }
Outcome failed(Error error) { return {std::nullopt, std::move(error)}; }

// Whoever else may write the entry (a file or folder) once it is root's.
bool othersMayWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

// Looks a copied tree through, as described in the header. The copy was
// made within the bounds of a tree survey (importSource), and only root
// reaches it since: its walk is bounded as the copy was.
class Verifier {
 public:
  explicit Verifier(std::string written) : written_(std::move(written)) {}

  // `depth`: how many folders the entry's folder lies below the item's top;
  // -1 for the top itself.
  std::optional<std::string> entry(int parent, const char* name, const std::string& below,
                                   int depth) {
    const std::string shown = below.empty() ? written_ : written_ + "/" + below;
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return "an item that could not be looked through: " + shown;
    }
    if (S_ISLNK(st.st_mode)) {
      const std::optional<std::string> target = platform::readLinkBeneath(parent, name, st.st_size);
      if (!target) return "a link that could not be read: " + shown;
      if (auto why = QNPrivilegedDeploy::linkRefusal(*target, depth)) return *why + ": " + shown;
      return std::nullopt;
    }
    if ((st.st_mode & (S_ISUID | S_ISGID)) != 0) return "a set-id entry: " + shown;
    // Root's entries only: what the requester keeps is the requester's to open.
    if (platform::isSystemUser(st.st_uid) && othersMayWrite(st))
      return "an entry others may write: " + shown;
    if (S_ISREG(st.st_mode)) {
      if (st.st_nlink != 1) return "a file with a second name: " + shown;
      return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) return "an entry that is no file, folder or link: " + shown;
    UniqueFd folder = platform::openDirectoryBeneath(parent, name);
    struct stat held {};
    if (!folder.isValid() || ::fstat(folder.get(), &held) != 0 || held.st_ino != st.st_ino ||
        held.st_dev != st.st_dev) {
      return "an item that could not be looked through: " + shown;
    }
    return children(folder.get(), below, depth + 1);
  }

 private:
  std::optional<std::string> children(int folder, const std::string& below, int depth) {
    platform::FolderNames names(folder);
    while (const char* child = names.next()) {
      const std::string next = below.empty() ? child : below + "/" + child;
      if (auto why = entry(folder, child, next, depth)) return why;
    }
    if (!names.isValid() || names.error() != 0) {
      return "an item that could not be looked through: " + written_;
    }
    return std::nullopt;
  }

  std::string written_;
};

// Copies the source into `into` as `name` with the requester's rights (the
// tool's own without one), through its held folder once they reach it.
std::optional<Error> importSource(const QNPrivilegedDeploy::Transfer& transfer, int into,
                                  const std::string& name, std::string* refusal) {
  std::optional<platform::ScopedActingUser> acting;
  if (transfer.requester) {
    acting.emplace(*transfer.requester);
    if (!acting->isActing()) {
      *refusal = "the requesting user's rights could not be taken";
      return std::nullopt;
    }
  }
  const QNPrivilegedDeploy::Source& source = transfer.source;
  if (!platform::reachesHeldFolder(source.root, source.folders, source.folder)) {
    return platform::posixFileError(errno, source.written);
  }
  const std::string from = heldPath(source.folder) + "/" + source.name;
  const std::string to = heldPath(into) + "/" + name;
  // The bounds of what the tool looks through hold while it copies: a tree
  // past them costs no more than they allow.
  platform::FileManager::CopyBounds bounds;
  bounds.maxBytes = transfer.copyByteLimit;
  bounds.maxEntries = kMaxEntries;
  bounds.maxDepth = kMaxDepth;
  Error error;
  if (platform::FileManager::copyItemAtPath(from, to, &error, bounds)) return std::nullopt;
  if (error.code() == E2BIG && error.domain() == platform::kPOSIXErrorDomain) {
    *refusal = "an item too large to look through: " + transfer.destination.written;
    return std::nullopt;
  }
  error = QNPrivilegedDeploy::writtenAs(
      error, {{from, source.written}, {to, transfer.destination.written}});
  return qncatalogscript::copyLimitError(error, source.written, transfer.copyByteLimit);
}

// The copy at `path` given `owner` all through.
std::optional<Error> giveOwner(const std::string& path, std::pair<uid_t, gid_t> owner,
                               const std::string& written) {
  std::optional<Error> first;
  const platform::FileManager::WalkErrorHandler handler = [&](const fs::path&, const Error& e) {
    if (!first) first = e;
  };
  Error error;
  if (!platform::FileManager::changeOwner(path, owner.first, owner.second, true, handler, &error)) {
    return QNPrivilegedDeploy::writtenAs(first ? *first : error, {{path, written}});
  }
  return std::nullopt;
}

// Why the checked copy `name` in `folder` is no update the installed item
// may be replaced with; nothing when it is one.
std::optional<std::string> updateRefusal(const QNPrivilegedDeploy::Update& update, int folder,
                                         const std::string& name, const std::string& written) {
  Error error;
  const auto code = platform::StaticCode::createWithPath(heldPath(folder) + "/" + name, &error);
  if (!code || !code->checkValidity(&update.requirement, &error)) {
    return "an update that is not of the installed application: " + written;
  }
  const std::optional<std::string> version = QNPrivilegedDeploy::bundleVersion(folder, name, false);
  if (!version) return "an update whose version cannot be read: " + written;
  // Without a version of its own the installed item bounds nothing an
  // update could be measured against.
  if (update.installedVersion.empty() && !version->empty()) {
    return "an update of an application whose version cannot be read: " + written;
  }
  if (!update.installedVersion.empty() &&
      (version->empty() ||
       QNPrivilegedVersionOrder::compare(*version, update.installedVersion) < 0)) {
    return "an update older than the installed application: " + written;
  }
  return std::nullopt;
}

}  // namespace

fs::path QNPrivilegedDeploy::folderForRecords(const fs::path& recordsFolder) {
  fs::path records = recordsFolder.lexically_normal();
  if (!records.has_filename()) records = records.parent_path();
  if (!records.is_absolute() || !records.has_filename()) return {};
  return records.parent_path() / (records.filename().string() + kDeployFolderSuffix);
}

UniqueFd QNPrivilegedDeploy::openFolder(const fs::path& path, bool create) {
  if (!path.has_relative_path()) return {};
  static constexpr platform::SystemFolderCreation kCreation{0755, 0700};
  UniqueFd folder = platform::openSystemFolder(path, create ? &kCreation : nullptr);
  struct stat st {};
  // Root's alone: with no group or other bits, no access-list entry counts.
  if (!folder.isValid() || ::fstat(folder.get(), &st) != 0 || (st.st_mode & 077) != 0) return {};
  return folder;
}

namespace {

// What could not be removed from the deploy folder is said: nobody else
// can see it there.
void logLeftOver(const std::string& path, int code) {
  platform::log("QNCatalogHelperXPC could not remove " + path + " from its deploy folder (" +
                std::strerror(code) + ")");
}

// The work folder `name` in the open deploy folder, held and locked: a
// step's while it lives (nobody else removes it), or one nobody holds.
UniqueFd holdWorkFolder(int deployFolder, const char* name) {
  UniqueFd folder = platform::openDirectoryBeneath(deployFolder, name);
  if (!folder.isValid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return {};
  // Still there under its name: a sweep may have removed it before the lock.
  if (platform::fileIdentityAt(folder.get(), "") != platform::fileIdentityAt(deployFolder, name)) {
    errno = ENOENT;
    return {};
  }
  return folder;
}

}  // namespace

QNPrivilegedDeploy::WorkFolder::~WorkFolder() {
  if (!folder_.isValid()) return;
  // Still locked while it goes, so no sweep takes it meanwhile.
  platform::removeTreeBeneath(deploy_.get(), name_.c_str(), &logLeftOver);
  folder_.reset();
}

std::optional<QNPrivilegedDeploy::WorkFolder> QNPrivilegedDeploy::makeWorkFolder(
    int deployFolder, int destinationFolder, std::string* why) {
  struct stat deploy {
  }, destination{};
  if (::fstat(deployFolder, &deploy) != 0 || ::fstat(destinationFolder, &destination) != 0) {
    *why = "no folder only root can reach to prepare the item in";
    return std::nullopt;
  }
  if (deploy.st_dev != destination.st_dev) {
    *why = "a destination on another file system than the folder only root can reach";
    return std::nullopt;
  }
  WorkFolder work;
  work.deploy_ = UniqueFd(::fcntl(deployFolder, F_DUPFD_CLOEXEC, 0));
  for (int attempt = 0; work.deploy_.isValid() && attempt < kWorkFolderAttempts; ++attempt) {
    // A random name nobody can guess, so nobody can take it first.
    const std::string name = platform::UUID::createString();
    if (::mkdirat(deployFolder, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    work.folder_ = holdWorkFolder(deployFolder, name.c_str());
    if (work.folder_.isValid()) {
      work.name_ = name;
      return work;
    }
    ::unlinkat(deployFolder, name.c_str(), AT_REMOVEDIR);
  }
  *why = "no folder of its own could be made where only root can reach";
  return std::nullopt;
}

std::size_t QNPrivilegedDeploy::sweep(int deployFolder) {
  std::size_t removed = 0;
  platform::FolderNames names(deployFolder);
  while (const char* name = names.next()) {
    // A folder a step of a running tool holds is that step's.
    const UniqueFd held = holdWorkFolder(deployFolder, name);
    if (!held.isValid() && errno != ENOTDIR && errno != ELOOP) continue;
    if (platform::removeTreeBeneath(deployFolder, name, &logLeftOver) == 0) ++removed;
  }
  return removed;
}

Outcome QNPrivilegedDeploy::removeJudged(int folder, const std::string& name,
                                         const QNPrivilegedInstallRecords::Identity& judged,
                                         const WorkFolder& work, const std::string& written) {
  // An empty file of the tool's takes the name's place in one exchange: the
  // name is never free meanwhile, and what it held is in the work folder,
  // where only root reaches, to be looked at.
  UniqueFd placeholder(
      ::openat(work.get(), kRemovedName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!placeholder.isValid()) return failed(platform::posixFileError(errno, written));
  const auto ours = platform::fileIdentityAt(placeholder.get(), "");
  placeholder.reset();
  if (::renameat2(work.get(), kRemovedName, folder, name.c_str(), RENAME_EXCHANGE) != 0) {
    return failed(platform::posixFileError(errno, written));
  }
  if (QNPrivilegedInstallRecords::identityOf(work.get(), kRemovedName) != judged) {
    // Not the item judged: it goes back as it was.
    ::renameat2(work.get(), kRemovedName, folder, name.c_str(), RENAME_EXCHANGE);
    return failed(platform::posixFileError(ENOENT, written));
  }
  // The item is the work folder's now, and goes with it; the placeholder,
  // root's and vouched for by nobody, goes from the name.
  if (platform::fileIdentityAt(folder, name.c_str()) != ours) {
    return failed(platform::posixFileError(EAGAIN, written));
  }
  if (::unlinkat(folder, name.c_str(), 0) != 0) {
    return failed(platform::posixFileError(errno, written));
  }
  return {};
}

Outcome QNPrivilegedDeploy::transfer(const Transfer& transfer, const WorkFolder& work) {
  const Destination& destination = transfer.destination;
  const std::string& name = destination.name;
  if (::mkdirat(work.get(), kImportFolderName, 0700) != 0) {
    return failed(platform::posixFileError(errno, destination.written));
  }
  UniqueFd into = platform::openDirectoryBeneath(work.get(), kImportFolderName);
  if (!into.isValid() || (transfer.requester && ::fchown(into.get(), transfer.requester->uid,
                                                         transfer.requester->gid) != 0)) {
    return failed(platform::posixFileError(errno, destination.written));
  }
  std::string refusal;
  if (std::optional<Error> error = importSource(transfer, into.get(), name, &refusal)) {
    return failed(*error);
  }
  if (!refusal.empty()) return refused(refusal);
  // Nobody but the tool reaches the import folder: its owner no longer matters.
  if (transfer.requester && ::fchown(into.get(), ::geteuid(), ::getegid()) != 0) {
    return failed(platform::posixFileError(errno, destination.written));
  }
  const std::string copy = heldPath(into.get()) + "/" + name;
  if (transfer.owner) {
    if (std::optional<Error> error = giveOwner(copy, *transfer.owner, destination.written)) {
      return failed(*error);
    }
  }
  if (auto why = Verifier(destination.written).entry(into.get(), name.c_str(), "", -1)) {
    return refused(*why);
  }
  if (transfer.update) {
    if (auto why = updateRefusal(*transfer.update, into.get(), name, destination.written)) {
      return refused(*why);
    }
  }
  auto identity = QNPrivilegedInstallRecords::identityOf(into.get(), name.c_str());
  if (!identity) return failed(platform::posixFileError(errno, destination.written));
  if (transfer.record) {
    identity->location = QNPrivilegedInstallRecords::locationOf(destination.folder, name.c_str());
    if (auto why = transfer.record(*identity)) return refused(*why);
  }
  const unsigned flags = transfer.replaced ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (::renameat2(into.get(), name.c_str(), destination.folder, name.c_str(), flags) != 0) {
    return failed(platform::posixFileError(errno, destination.written));
  }
  if (transfer.replaced &&
      QNPrivilegedInstallRecords::identityOf(into.get(), name.c_str()) != transfer.replaced) {
    // Not the item judged: it goes back, and the copy with the work folder.
    ::renameat2(into.get(), name.c_str(), destination.folder, name.c_str(), RENAME_EXCHANGE);
    return failed(platform::posixFileError(EAGAIN, destination.written));
  }
  return {};
}

Outcome QNPrivilegedDeploy::placeEmptyFile(const Destination& destination, const WorkFolder& work,
                                           const Recorder& record) {
  UniqueFd made(::openat(work.get(), kNewFileName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!made.isValid()) return failed(platform::posixFileError(errno, destination.written));
  auto identity = QNPrivilegedInstallRecords::identityOf(work.get(), kNewFileName);
  if (!identity) return failed(platform::posixFileError(errno, destination.written));
  if (record) {
    identity->location =
        QNPrivilegedInstallRecords::locationOf(destination.folder, destination.name.c_str());
    if (auto why = record(*identity)) return refused(*why);
  }
  if (::renameat2(work.get(), kNewFileName, destination.folder, destination.name.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return failed(platform::posixFileError(errno, destination.written));
  }
  return {};
}

std::optional<std::string> QNPrivilegedDeploy::bundleVersion(int folder, const std::string& name,
                                                             bool rootsAlone) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode)) return std::string();
  const UniqueFd item = platform::openDirectoryBeneath(folder, name.c_str());
  if (!item.isValid()) return std::nullopt;
  const UniqueFd contents = platform::openDirectoryBeneath(item.get(), "Contents");
  if (!contents.isValid()) return errno == ENOENT ? std::optional(std::string()) : std::nullopt;
  const UniqueFd file(
      ::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.isValid()) return errno == ENOENT ? std::optional(std::string()) : std::nullopt;
  struct stat itemStatus {
  }, contentsStatus{}, fileStatus{};
  if (::fstat(item.get(), &itemStatus) != 0 || ::fstat(contents.get(), &contentsStatus) != 0 ||
      ::fstat(file.get(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) ||
      static_cast<std::uintmax_t>(fileStatus.st_size) > kMaxInfoPlistBytes) {
    return std::nullopt;
  }
  if (rootsAlone && (!platform::isSystemUser(itemStatus.st_uid) ||
                     !platform::isSystemUser(contentsStatus.st_uid) ||
                     !platform::isSystemUser(fileStatus.st_uid) || fileStatus.st_nlink != 1)) {
    return std::nullopt;
  }
  const std::optional<platform::Data> bytes =
      platform::readDescriptorBytes(file.get(), kMaxInfoPlistBytes);
  if (!bytes) return std::nullopt;
  const std::optional<platform::Value> info = platform::PropertyList::read(*bytes, nullptr);
  if (!info || !info->isDictionary()) return std::nullopt;
  const platform::Value version = (*info)[platform::Value("CFBundleVersion")];
  return version.isString() ? version.asString() : std::string();
}

std::optional<std::string> QNPrivilegedDeploy::linkRefusal(const std::string& target, int depth) {
  if (depth < 0) return "a link in place of the item";
  if (target.empty() || target.front() == '/') return "a link that is not relative";
  int climbs = 0;
  bool descending = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    const std::size_t end = std::min(target.find('/', start), target.size());
    const std::string_view part(target.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      descending = true;
      continue;
    }
    if (descending) return "a link that climbs after it descends";
    if (++climbs > depth) return "a link that leads out of the item";
  }
  return std::nullopt;
}

Error QNPrivilegedDeploy::writtenAs(const Error& error,
                                    const std::vector<std::pair<std::string, std::string>>& held) {
  const platform::Value path = error.userInfo()[platform::Value(platform::kFilePathErrorKey)];
  if (!path.isString()) return error;
  const std::string& text = path.asString();
  for (const auto& [prefix, written] : held) {
    if (text.rfind(prefix, 0) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') continue;
    platform::Value info = error.userInfo();
    info.set(platform::Value(platform::kFilePathErrorKey), platform::Value(written + rest));
    return Error(error.domain(), error.code(), std::move(info));
  }
  return error;
}
