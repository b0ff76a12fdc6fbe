#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/FolderTrust.h"

namespace fs = std::filesystem;
using platform::UniqueFd;
using platform::Value;

namespace {

constexpr char kHeldFolderPrefix[] = "/proc/self/fd/";
// The "unchanged" owner or group of a recorded change (-1 cut to 32 bits).
constexpr std::int32_t kUnchangedID = -1;
// The most supplementary groups a user has (NGROUPS_MAX).
constexpr std::size_t kMaxPeerGroups = 65536;

// Whose rights a step runs with.
enum class Authority { Root, User };

// The names of an absolute path as written; nothing for a relative path or
// one with an empty name (a doubled or trailing "/"), "." or "..".
std::optional<std::vector<std::string>> namesOf(const std::string& text) {
  if (text.empty() || text.front() != '/') return std::nullopt;
  std::vector<std::string> names;
  if (text.size() == 1) return names;
  for (std::size_t start = 1;;) {
    const std::size_t end = text.find('/', start);
    std::string name = text.substr(start, end == std::string::npos ? end : end - start);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.push_back(std::move(name));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

// Root, or the user the tool runs as (only ever root but in tests): the one
// it cannot protect itself from anyway.
bool isSystemUser(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The name an update is copied to beside the item it replaces, and checked
// there before it takes the item's place.
constexpr char kUpdateScratchPrefix[] = "._U_";

std::vector<fs::path> pathsOf(const Value& list) {
  std::vector<fs::path> out;
  if (!list.isArray()) return out;
  for (const Value& item : list.asArray()) {
    if (item.isString() && fs::path(item.asString()).is_absolute()) {
      out.push_back(fs::path(item.asString()));
    }
  }
  return out;
}

// Without "." and ".." and a trailing "/": the job's own paths are written
// by the blessing, not by the requester.
fs::path bare(fs::path p) {
  p = p.lexically_normal();
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

std::vector<const char*> urlKeysOf(std::int64_t operation) {
  switch (operation) {
    case kQNCatalogScriptOperationRemove:
    case kQNCatalogScriptOperationTrash:
    case kQNCatalogScriptOperationTouch:
    case kQNCatalogScriptOperationChangeOwnership:
    case kQNCatalogScriptOperationChangeMode:
      return {kQNCatalogScriptStepURLKey};
    case kQNCatalogScriptOperationMove:
    case kQNCatalogScriptOperationCopy:
    case kQNCatalogScriptOperationReplace:
      return {kQNCatalogScriptStepFromURLKey, kQNCatalogScriptStepToURLKey};
    case kQNCatalogScriptOperationApplyOwnerAndGroup:
      return {kQNCatalogScriptStepToURLKey};
    default:
      return {};
  }
}

bool runsWithoutFiles(std::int64_t operation) {
  switch (operation) {
    case kQNCatalogScriptOperationWaitForQuit:
    case kQNCatalogScriptOperationUpdateProgressField:
    case kQNCatalogScriptOperationSetErrorHandlingBehaviour:
    case kQNCatalogScriptOperationSetExecuteWithAdminRights:
    case kQNCatalogScriptOperationSetKeyValueStorage:
      return true;
    default:
      return false;
  }
}

// The replace step first puts the old item aside, beside it, under a name
// made from the item's data: judged as the step will make it (a held item;
// one still to be made is judged when its step runs).
std::optional<std::string> asideNameRefusal(const Value& admittedStep) {
  const std::optional<platform::URL> item =
      qncatalogscript::urlFromStep(admittedStep, kQNCatalogScriptStepToURLKey);
  const std::optional<fs::path> path = qncatalogscript::filePath(item);
  if (!path) return std::nullopt;
  platform::Error error;
  if (QNCatalogScript::_smartArchiveNameItem(
          *item, platform::URL::fileURLWithPath(path->parent_path().string()), &error)) {
    return std::nullopt;
  }
  return "no name to put the replaced item aside: " + error.localizedDescription();
}

platform::Error refusalError(std::size_t index, const std::string& why) {
  return platform::Error(std::string(platform::kPOSIXErrorDomain), EPERM,
                         Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                             Value("Refused to run step " + std::to_string(index) +
                                                   " as root: " + why)}}));
}

// A root opened from "/" and held for the request; `refusal` says why it
// gives no authority (empty when it does).
struct HeldRoot {
  std::vector<std::string> names;
  UniqueFd folder;
  Authority authority = Authority::Root;
  std::string refusal;
};

HeldRoot openRoot(const fs::path& root, const QNPrivilegedRequester& requester) {
  HeldRoot held;
  held.names = namesOf(root.string()).value_or(std::vector<std::string>{});
  std::vector<struct stat> way(1);
  // Read while each folder is open: its access ACL is read through it.
  std::vector<bool> writable;
  UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.isValid() || ::fstat(folder.get(), &way.back()) != 0 || held.names.empty()) {
    held.refusal = "a root that cannot be opened: " + root.string();
    return held;
  }
  writable.push_back(platform::othersMayWriteFolder(folder.get(), way.back()));
  for (const std::string& name : held.names) {
    folder = platform::openDirectoryBeneath(folder.get(), name.c_str());
    way.emplace_back();
    if (!folder.isValid() || ::fstat(folder.get(), &way.back()) != 0) {
      held.refusal = "a root that is a link or missing: " + root.string();
      return held;
    }
    writable.push_back(platform::othersMayWriteFolder(folder.get(), way.back()));
  }
  const uid_t owner = way.back().st_uid;
  auto trusted = [&](uid_t uid) { return isSystemUser(uid) || uid == owner; };
  if (!isSystemUser(owner) && owner != requester.uid) {
    held.refusal = "a root of another user: " + root.string();
    return held;
  }
  for (std::size_t i = 0; i < way.size(); ++i) {
    const struct stat& st = way[i];
    // Others may add to a sticky folder, but not rename what is trusted in it.
    const bool othersCanChange =
        writable[i] &&
        (i + 1 == way.size() || (st.st_mode & S_ISVTX) == 0 || !trusted(way[i + 1].st_uid));
    if (!trusted(st.st_uid) || othersCanChange) {
      held.refusal = "a root whose way passes a folder others may change: " + root.string();
      return held;
    }
    if (!isSystemUser(st.st_uid)) held.authority = Authority::User;
  }
  held.folder = std::move(folder);
  return held;
}

// A folder held for one step, and the path the step wrote it as.
struct HeldFolder {
  UniqueFd folder;  // invalid when it is a root's, held for the request
  std::string heldPath;
  std::string writtenPath;
};

// An item reached through its held folder.
struct HeldItem {
  std::string heldPath;  // "/proc/self/fd/<n>/<name>"
  std::string written;   // the path as the step wrote it
  int folder = -1;       // the held folder it lies in
  std::string name;
  Authority authority = Authority::Root;
  bool exists = false;
  bool isLink = false;
  bool requesterOwned = false;  // the item itself is the requester's
  bool deferred = false;        // its folder is still to be made
  bool topLevel = false;        // directly in its root
  // The item and each folder above it below its root, as the tool's install
  // records know them.
  std::vector<QNPrivilegedInstallRecords::Identity> levels;
};

}  // namespace

// One request: its roots, opened once and held, and the requester.
class QNPrivilegedScriptPolicy::Request {
 public:
  // One step admitted: the step as it runs, what it holds, and whose rights.
  struct Admitted {
    Value step;
    std::vector<HeldFolder> folders;
    UniqueFd tool;
    Authority authority = Authority::Root;
    std::vector<HeldItem> toolItems;  // a tool's path arguments
    // A transfer's destination as root: recorded once the step made it.
    std::optional<HeldItem> destination;
    std::optional<uid_t> destinationInstalledFor;  // whom the item replaced was for
    bool recorded = false;                         // recorded as it was made
    // A root-owned item replaced by an update of itself: what the update
    // must meet, checked on a copy of it no user can change.
    std::optional<platform::CodeRequirement> update;
    std::string updateScratch;  // the checked copy of the update, held path

    // The error with each held folder's path written as the step gave it.
    platform::Error writtenAsGiven(const platform::Error& error) const {
      const Value path = error.userInfo()[Value(platform::kFilePathErrorKey)];
      if (!path.isString()) return error;
      for (const HeldFolder& held : folders) {
        const std::string& text = path.asString();
        if (text.rfind(held.heldPath, 0) != 0) continue;
        const std::string rest = text.substr(held.heldPath.size());
        if (!rest.empty() && rest.front() != '/') continue;
        Value info = error.userInfo();
        info.set(Value(platform::kFilePathErrorKey), Value(held.writtenPath + rest));
        return platform::Error(error.domain(), error.code(), std::move(info));
      }
      return error;
    }
  };

  Request(const QNPrivilegedScriptPolicy& policy, const QNPrivilegedRequester& requester)
      : policy_(policy), requester_(requester) {
    for (const fs::path& root : policy_.roots_) roots_.push_back(openRoot(root, requester_));
  }

  // What a step as root does before it runs: a name it makes is made here,
  // through the held folder (O_EXCL, never following a link), and an update
  // of a root-owned item is copied beside it and checked there. A refusal,
  // or (in `failure`) the copy's failure.
  std::optional<std::string> prepare(Admitted& admitted, QNCatalogScript& script,
                                     std::optional<platform::Error>* failure) const {
    if (admitted.authority != Authority::Root || !admitted.destination) return std::nullopt;
    const HeldItem& item = *admitted.destination;
    const Value operation = admitted.step[Value(kQNCatalogScriptStepOperationKey)];
    if (operation == Value(static_cast<std::int64_t>(kQNCatalogScriptOperationTouch)) &&
        !item.exists) {
      UniqueFd made(::openat(item.folder, item.name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!made.isValid()) return "a name that could not be made anew: " + item.written;
      // Never left there unrecorded: what cannot be recorded goes again.
      if (std::optional<std::string> why = recordMade(admitted)) {
        ::unlinkat(item.folder, item.name.c_str(), 0);
        return why;
      }
      admitted.recorded = true;
    }
    if (!admitted.update) return std::nullopt;
    const std::string scratch = kUpdateScratchPrefix + item.name;
    if (scratch.size() > NAME_MAX)
      return "an update whose scratch name is too long: " + item.written;
    struct stat st {};
    if (::fstatat(item.folder, scratch.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      return "an update whose scratch name is taken: " + item.written;
    }
    const std::string held = kHeldFolderPrefix + std::to_string(item.folder) + "/" + scratch;
    const Value heldURL(platform::URL::fileURLWithPath(held).absoluteString());
    const Value copy =
        Value::dictionary({{Value(kQNCatalogScriptStepOperationKey),
                            Value(static_cast<std::int64_t>(kQNCatalogScriptOperationCopy))},
                           {Value(kQNCatalogScriptStepFromURLKey),
                            admitted.step[Value(kQNCatalogScriptStepFromURLKey)]},
                           {Value(kQNCatalogScriptStepToURLKey), heldURL},
                           {Value("arg1"), Value(true)},
                           {Value("arg2"), Value(false)}});
    admitted.updateScratch = held;
    Value failing;
    if (!script.executeRecording({copy}, failure, &failing)) {
      if (!*failure) *failure = platform::posixFileError(EIO, held);
      return std::nullopt;
    }
    // Root's now, in a folder only root writes: what is checked is what
    // takes the item's place.
    platform::Error error;
    const auto code = platform::StaticCode::createWithPath(held, &error);
    const platform::TreeSurvey survey =
        platform::surveyTree(item.folder, scratch.c_str(), requester_.uid);
    if (!code || !code->checkValidity(&*admitted.update, &error) || !survey.complete ||
        survey.hasForeignEntry || survey.hasRequesterEntry || survey.hasOpenFolder) {
      return "an update that is not of the installed application: " + item.written;
    }
    admitted.step.set(Value(kQNCatalogScriptStepFromURLKey), heldURL);
    return std::nullopt;
  }

  // After a step as root: what it made is recorded as installed for the
  // requester, and an item it replaced passes its record on. Why not, when
  // it could not be recorded.
  std::optional<std::string> recordMade(const Admitted& admitted) const {
    if (admitted.authority != Authority::Root || !admitted.destination || admitted.recorded ||
        isSystemUser(requester_.uid)) {
      return std::nullopt;
    }
    const HeldItem& item = *admitted.destination;
    const std::optional<uid_t> owner =
        item.exists ? admitted.destinationInstalledFor : std::optional<uid_t>(requester_.uid);
    if (!owner) return std::nullopt;
    auto identity = QNPrivilegedInstallRecords::identityOf(item.folder, item.name.c_str());
    std::string why = "it is gone";
    if (!identity || !policy_.records_.record(*identity, *owner, &why)) {
      return "an install that could not be recorded (" + why + "): " + item.written;
    }
    return std::nullopt;
  }

  // Every step judged, the key-value storage followed as the script follows
  // it; each step's descriptors are closed before the next is judged.
  std::optional<platform::Error> checkAll(const platform::Array& steps, Value storage,
                                          std::size_t* refusedIndex,
                                          platform::Array* admittedSteps = nullptr) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Admitted admitted;
      if (std::optional<std::string> why = admit(steps[i], storage, true, &admitted)) {
        if (refusedIndex) *refusedIndex = i;
        return refusalError(i, *why);
      }
      if (admittedSteps) admittedSteps->push_back(std::move(admitted.step));
      const QNCatalogScriptStepValues values = QNCatalogScript::valuesOfStep(steps[i]);
      if (values.operation == kQNCatalogScriptOperationSetKeyValueStorage &&
          QNCatalogScript::isKeyValueStorage(values.arg1)) {
        storage = values.arg1;
      }
    }
    return std::nullopt;
  }

  // Why the step is refused; nothing when it may run, and then (with `out`)
  // the step to run and what it holds. `storage` is the key-value storage
  // the script will apply saved owners from. With `deferMissing` an item
  // whose folder is missing is left to be judged when its step runs.
  std::optional<std::string> admit(const Value& step, const Value& storage, bool deferMissing,
                                   Admitted* out) {
    const Value code =
        step.isDictionary() ? step[Value(kQNCatalogScriptStepOperationKey)] : Value();
    if (!code.isInteger() || code.isBool()) return "a step without an operation";
    const QNCatalogScriptStepValues values = QNCatalogScript::valuesOfStep(step);
    const std::int64_t operation = values.operation;
    Admitted admitted;
    // Only the items held below go on: a file key the operation does not
    // read is never checked, so it does not cross to the tool either.
    admitted.step = step;
    for (const char* key : {kQNCatalogScriptStepURLKey, kQNCatalogScriptStepFromURLKey,
                            kQNCatalogScriptStepToURLKey}) {
      admitted.step.remove(Value(key));
    }
    if (operation == kQNCatalogScriptOperationExecuteTool) {
      if (std::optional<std::string> why = toolRefusal(values, deferMissing, &admitted)) {
        return why;
      }
    } else if (!runsWithoutFiles(operation)) {
      const std::vector<const char*> keys = urlKeysOf(operation);
      if (keys.empty()) {
        return "an operation not carried out as root (" + std::to_string(operation) + ")";
      }
      if (std::optional<std::string> why = ownerOrModeRefusal(values, storage)) return why;
      // Whose way decides: what the step changes (a transfer's destination).
      const char* deciding = keys.back();
      std::vector<std::pair<const char*, HeldItem>> items;
      for (const char* key : keys) {
        const std::optional<fs::path> path =
            qncatalogscript::filePath(qncatalogscript::urlFromStep(step, key));
        if (!path) return std::string("a step without its file (") + key + ")";
        std::string why;
        std::optional<HeldItem> item = hold(path->string(), deferMissing, &admitted, &why);
        if (!item) return why;
        if (item->deferred) continue;
        admitted.step.set(Value(key),
                          Value(platform::URL::fileURLWithPath(item->heldPath).absoluteString()));
        if (key == deciding) admitted.authority = item->authority;
        items.emplace_back(key, std::move(*item));
      }
      // Root asking (or the user the tool runs as) gets no more than it has.
      if (admitted.authority == Authority::Root && !isSystemUser(requester_.uid)) {
        if (std::optional<std::string> why = provenanceRefusal(operation, items, &admitted)) {
          return why;
        }
      }
      if (operation == kQNCatalogScriptOperationReplace) {
        if (std::optional<std::string> why = asideNameRefusal(admitted.step)) return why;
      }
    }
    if (out) *out = std::move(admitted);
    return std::nullopt;
  }

 private:
  // Root changes or reads an item it holds authority over only when it can
  // vouch for it: nothing in it of a third user, and it is wholly the
  // requester's, or the tool installed it (or a folder it lies in) for the
  // requester, or it is replaced by an update of itself.
  std::optional<std::string> provenanceRefusal(
      std::int64_t operation, const std::vector<std::pair<const char*, HeldItem>>& items,
      Admitted* admitted) const {
    const bool transfer = operation == kQNCatalogScriptOperationMove ||
                          operation == kQNCatalogScriptOperationCopy ||
                          operation == kQNCatalogScriptOperationReplace;
    const HeldItem* source = nullptr;
    for (const auto& [key, item] : items) {
      if (std::string_view(key) == kQNCatalogScriptStepFromURLKey) source = &item;
    }
    for (const auto& [key, item] : items) {
      if (item.authority != Authority::Root) continue;
      const bool destination = transfer && std::string_view(key) == kQNCatalogScriptStepToURLKey;
      // A touch makes its item when it is missing; an existing one only
      // gets its times set.
      if (destination || operation == kQNCatalogScriptOperationTouch) admitted->destination = item;
      if (!item.exists || operation == kQNCatalogScriptOperationTouch) continue;
      const platform::TreeSurvey survey =
          platform::surveyTree(item.folder, item.name.c_str(), requester_.uid);
      if (!survey.complete) return "an item that cannot be looked through whole: " + item.written;
      if (survey.hasForeignEntry) return "an item holding another user's files: " + item.written;
      const std::optional<uid_t> installedFor = installedForOf(item);
      if (destination) {
        admitted->destinationInstalledFor =
            survey.isWhollyRequesters() ? std::optional<uid_t>(requester_.uid) : installedFor;
      }
      if (survey.isWhollyRequesters() || installedFor == requester_.uid) continue;
      if (operation == kQNCatalogScriptOperationReplace && destination && item.topLevel && source) {
        if ((admitted->update = updateRequirement(item, *source))) continue;
      }
      return "a root-owned item not installed for the requesting user: " + item.written;
    }
    return std::nullopt;
  }

  // The user the tool installed the item, or the nearest folder it lies in
  // below its root, for.
  std::optional<uid_t> installedForOf(const HeldItem& item) const {
    for (auto level = item.levels.rbegin(); level != item.levels.rend(); ++level) {
      if (std::optional<uid_t> uid = policy_.records_.installedFor(*level)) return uid;
    }
    return std::nullopt;
  }

  // What the installed item's signature names, when `update` meets it: the
  // same identifier, signed by the same signer.
  static std::optional<platform::CodeRequirement> updateRequirement(const HeldItem& installed,
                                                                    const HeldItem& update) {
    platform::Error error;
    const auto code = platform::StaticCode::createWithPath(installed.heldPath, &error);
    const auto info = code ? code->signingInformation(&error) : std::nullopt;
    if (!info || info->identifier.empty() || info->signer.empty()) return std::nullopt;
    platform::CodeRequirement requirement{info->identifier, info->signer};
    const auto candidate = platform::StaticCode::createWithPath(update.heldPath, &error);
    if (!candidate || !candidate->checkValidity(&requirement, &error)) return std::nullopt;
    return requirement;
  }

  bool allowedUser(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<uid_t>(id) == requester_.uid;
  }
  bool allowedGroup(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<gid_t>(id) == requester_.gid;
  }

  // The item at `text` through its folder, opened from its held root one
  // folder at a time without following links, and kept in `admitted`;
  // nothing and why when it is not inside a root with authority, or a
  // folder on the way or the item is another user's.
  std::optional<HeldItem> hold(const std::string& text, bool deferMissing, Admitted* admitted,
                               std::string* why) {
    const std::optional<std::vector<std::string>> names = namesOf(text);
    if (!names || names->empty()) {
      *why = "a path that is not absolute or has an empty, \".\" or \"..\" name: " + text;
      return std::nullopt;
    }
    const HeldRoot* root = nullptr;
    for (const HeldRoot& candidate : roots_) {
      if (!candidate.names.empty() && candidate.names.size() < names->size() &&
          std::equal(candidate.names.begin(), candidate.names.end(), names->begin())) {
        root = &candidate;
        break;
      }
    }
    if (!root) {
      *why = "an item outside the install roots: " + text;
      return std::nullopt;
    }
    if (!root->refusal.empty()) {
      *why = root->refusal;
      return std::nullopt;
    }
    HeldItem item;
    item.authority = root->authority;
    item.topLevel = root->names.size() + 1 == names->size();
    UniqueFd owned;
    int folder = root->folder.get();
    for (std::size_t i = root->names.size(); i + 1 < names->size(); ++i) {
      if (auto level = QNPrivilegedInstallRecords::identityOf(folder, (*names)[i].c_str())) {
        item.levels.push_back(*level);
      }
      owned = platform::openDirectoryBeneath(folder, (*names)[i].c_str());
      struct stat st {};
      if (!owned.isValid() || ::fstat(owned.get(), &st) != 0) {
        if (deferMissing && errno == ENOENT) {
          item.deferred = true;
          return item;
        }
        *why = "an item whose folder is a link or missing: " + text;
        return std::nullopt;
      }
      if (st.st_uid == requester_.uid && !isSystemUser(st.st_uid)) {
        item.authority = Authority::User;
      } else if (!isSystemUser(st.st_uid)) {
        *why = "an item in a folder of another user: " + text;
        return std::nullopt;
      }
      // A sticky folder in a root is no exception: its names are what a
      // step is about, and a user may plant any name that is still free.
      if (platform::othersMayWriteFolder(owned.get(), st)) {
        *why = "an item in a folder others may write: " + text;
        return std::nullopt;
      }
      folder = owned.get();
    }
    const std::string& name = names->back();
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!isSystemUser(st.st_uid) && st.st_uid != requester_.uid) {
        *why = "an item of another user: " + text;
        return std::nullopt;
      }
      item.exists = true;
      item.isLink = S_ISLNK(st.st_mode);
      item.requesterOwned = st.st_uid == requester_.uid && !isSystemUser(st.st_uid);
      if (auto level = QNPrivilegedInstallRecords::identityOf(folder, name.c_str())) {
        item.levels.push_back(*level);
      }
    }
    item.folder = folder;
    item.name = name;
    item.written = text;
    const std::string heldFolder = kHeldFolderPrefix + std::to_string(folder);
    item.heldPath = heldFolder + "/" + name;
    admitted->folders.push_back(
        {std::move(owned), heldFolder, text.substr(0, text.size() - name.size() - 1)});
    return item;
  }

  std::optional<std::string> ownerOrModeRefusal(const QNCatalogScriptStepValues& values,
                                                const Value& storage) const {
    switch (values.operation) {
      case kQNCatalogScriptOperationChangeOwnership:
        if (!allowedUser(values.int1) || !allowedGroup(values.int2)) {
          return "an owner other than root or the requesting user";
        }
        break;
      case kQNCatalogScriptOperationApplyOwnerAndGroup:
        // The owner operation 11 takes from this very storage.
        if (const auto saved = QNCatalogScript::savedOwner(storage, values.arg2);
            saved && (!allowedUser(saved->first) || !allowedGroup(saved->second))) {
          return "a saved owner other than root or the requesting user";
        }
        break;
      case kQNCatalogScriptOperationChangeMode:
        if (values.mode & (S_ISUID | S_ISGID | S_ISVTX)) return "a set-id or sticky mode";
        if (values.mode & S_IWOTH) return "a mode that lets others write";
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  // The tool, opened here as what runs, and its arguments, held.
  std::optional<std::string> toolRefusal(const QNCatalogScriptStepValues& values, bool deferMissing,
                                         Admitted* admitted) {
    const std::string tool = values.arg1.isString() ? values.arg1.asString() : std::string();
    const std::optional<std::vector<std::string>> names = namesOf(tool);
    if (!names || names->empty() ||
        std::find(policy_.tools_.begin(), policy_.tools_.end(), fs::path(tool)) ==
            policy_.tools_.end()) {
      return "a tool that is not one of the catalog's";
    }
    UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    for (std::size_t i = 0; i < names->size(); ++i) {
      if (!folder.isValid() || ::fstat(folder.get(), &st) != 0 || !isSystemUser(st.st_uid) ||
          platform::othersMayWriteFolder(folder.get(), st)) {
        return "a tool on a way others may change: " + tool;
      }
      if (i + 1 < names->size())
        folder = platform::openDirectoryBeneath(folder.get(), (*names)[i].c_str());
    }
    UniqueFd program(
        ::openat(folder.get(), names->back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!program.isValid() || ::fstat(program.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !isSystemUser(st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return "a tool that is a link or not root's alone: " + tool;
    }
    admitted->step.set(Value("arg1"), Value(kHeldFolderPrefix + std::to_string(program.get())));
    admitted->tool = std::move(program);
    const Value& arguments = values.arg2;
    if (arguments.isNone() || arguments.isNull()) return std::nullopt;
    if (!arguments.isArray()) return "tool arguments that are no list";
    platform::Array held;
    for (const Value& argument : arguments.asArray()) {
      if (!argument.isString()) return "a tool argument that is no text";
      std::string passed;
      if (std::optional<std::string> why =
              argumentRefusal(argument.asString(), deferMissing, admitted, &passed)) {
        return why;
      }
      held.emplace_back(passed);
    }
    admitted->step.set(Value("arg2"), Value(std::move(held)));
    // A tool follows links, reads and writes through a file's other names,
    // and works in folders others could change under it: as root, only on
    // trees with none of that, and nothing of a third user; else with the
    // requester's rights. Looked at through the held folders now, and again
    // right before the tool runs.
    if (admitted->authority == Authority::Root && !isSystemUser(requester_.uid)) {
      for (const HeldItem& item : admitted->toolItems) {
        if (!platform::surveyTree(item.folder, item.name.c_str(), requester_.uid).isSealed()) {
          admitted->authority = Authority::User;
          break;
        }
      }
    }
    return std::nullopt;
  }

  // An argument that is no bare option must name a path inside the roots,
  // as itself or as the value of a "--name=" option; it goes on as the held
  // item. A link is refused: the tool would follow it.
  std::optional<std::string> argumentRefusal(const std::string& text, bool deferMissing,
                                             Admitted* admitted, std::string* passed) {
    std::string option;
    std::string path = text;
    if (!text.empty() && text.front() == '-') {
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos && text.find('/') == std::string::npos) {
        *passed = text;
        return std::nullopt;
      }
      if (equals == std::string::npos) return "a tool option holding a path: " + text;
      option = text.substr(0, equals + 1);
      path = text.substr(equals + 1);
    }
    std::string why;
    const std::optional<HeldItem> item = hold(path, deferMissing, admitted, &why);
    if (!item) return "a tool argument that is not a path inside the install roots: " + text;
    if (item->isLink) return "a tool argument that is a link: " + text;
    // A tool walks what it is given and follows the links inside: the
    // requester's own item, whose contents the requester controls, gets
    // only the requester's rights, wherever it lies.
    if (item->authority == Authority::User || item->requesterOwned) {
      admitted->authority = Authority::User;
    }
    if (item->exists) admitted->toolItems.push_back(*item);
    *passed = option + (item->deferred ? path : item->heldPath);
    return std::nullopt;
  }

  const QNPrivilegedScriptPolicy& policy_;
  const QNPrivilegedRequester& requester_;
  std::vector<HeldRoot> roots_;
};

QNPrivilegedRequester QNPrivilegedRequester::ofConnection(int socket, uid_t uid, gid_t gid) {
  QNPrivilegedRequester requester{uid, gid, {}};
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      requester.groups = std::move(groups);
      break;
    }
    // Too small: the length asked for came back. Without them, the primary
    // group alone: fewer rights, never more.
    if (errno != ERANGE || length / sizeof(gid_t) > kMaxPeerGroups) break;
    groups.resize(length / sizeof(gid_t));
  }
  return requester;
}

const std::uint64_t QNPrivilegedScriptPolicy::kDefaultCopyByteLimit =
    platform::ArchiveExtractionLimits::kDefaultMaxBytes;

QNPrivilegedScriptPolicy::QNPrivilegedScriptPolicy(std::vector<fs::path> installRoots,
                                                   std::vector<fs::path> tools,
                                                   std::uint64_t copyByteLimit,
                                                   fs::path recordsFolder)
    : tools_(std::move(tools)), copyByteLimit_(copyByteLimit), records_(std::move(recordsFolder)) {
  for (fs::path& root : installRoots) {
    if (root.is_absolute()) roots_.push_back(bare(root));
  }
  for (fs::path& tool : tools_) tool = bare(tool);
}

QNPrivilegedScriptPolicy QNPrivilegedScriptPolicy::fromJobProperties(
    const platform::Dictionary& properties) {
  auto entry = [&](const char* key) {
    auto found = properties.find(Value(key));
    return found == properties.end() ? Value() : found->second;
  };
  const Value limit = entry(kQNPrivilegedHelperCopyByteLimitKey);
  const Value records = entry(kQNPrivilegedHelperInstallRecordsKey);
  return QNPrivilegedScriptPolicy(pathsOf(entry(kQNPrivilegedHelperInstallRootsKey)),
                                  pathsOf(entry(kQNPrivilegedHelperToolsKey)),
                                  limit.isInteger() && limit.integerValue() >= 0
                                      ? static_cast<std::uint64_t>(limit.integerValue())
                                      : kDefaultCopyByteLimit,
                                  records.isString() ? fs::path(records.asString()) : fs::path());
}

std::optional<platform::Error> QNPrivilegedScriptPolicy::check(
    const platform::Array& steps, const QNPrivilegedRequester& requester, std::size_t* refusedIndex,
    platform::Array* admitted) const {
  Request request(*this, requester);
  platform::Array passed;
  std::optional<platform::Error> refusal =
      request.checkAll(steps, Value(platform::Dictionary{}), refusedIndex, &passed);
  if (!refusal && admitted) *admitted = std::move(passed);
  return refusal;
}

QNPrivilegedScriptOutcome QNPrivilegedScriptPolicy::run(const platform::Array& steps,
                                                        const QNPrivilegedRequester& requester,
                                                        QNCatalogScript& script) const {
  QNPrivilegedScriptOutcome outcome;
  Request request(*this, requester);
  std::size_t refused = 0;
  if (std::optional<platform::Error> refusal =
          request.checkAll(steps, script.keyValueStorage(), &refused)) {
    outcome.error = std::move(refusal);
    outcome.errorScriptStepIndex = static_cast<std::int64_t>(refused);
    outcome.refused = true;
    return outcome;
  }
  const platform::UserCredentials user{requester.uid, requester.gid, requester.groups};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Judged again now, against the storage the script holds now: what
    // earlier steps did is what this one meets. Its descriptors close when
    // it ends.
    Request::Admitted admitted;
    std::optional<std::string> why =
        request.admit(steps[i], script.keyValueStorage(), false, &admitted);
    std::optional<platform::ScopedActingUser> acting;
    if (!why && admitted.authority == Authority::User) {
      acting.emplace(user);
      if (!acting->isActing()) why = "the requesting user's rights could not be taken";
    }
    std::optional<platform::Error> failure;
    if (!why) why = request.prepare(admitted, script, &failure);
    // The checked copy of an update goes whatever happens.
    struct ScratchRemover {
      const std::string& path;
      ~ScratchRemover() {
        if (!path.empty()) platform::FileManager::removeItemAtPath(path, nullptr);
      }
    } removeScratch{admitted.updateScratch};
    if (why) {
      outcome.error = refusalError(i, *why);
      outcome.errorScriptStepIndex = static_cast<std::int64_t>(i);
      outcome.refused = true;
      return outcome;
    }
    Value failing;
    if (failure || !script.executeRecording({admitted.step}, &failure, &failing)) {
      if (failure) outcome.error = admitted.writtenAsGiven(*failure);
      outcome.errorScriptStepIndex = static_cast<std::int64_t>(i);
      return outcome;
    }
    if (std::optional<std::string> why = request.recordMade(admitted)) {
      outcome.error = platform::Error(
          std::string(platform::kPOSIXErrorDomain), EPERM,
          Value::dictionary(
              {{Value(platform::kLocalizedDescriptionKey),
                Value("Step " + std::to_string(i) + " ran as root but left " + *why)}}));
      outcome.errorScriptStepIndex = static_cast<std::int64_t>(i);
      outcome.refused = true;
      return outcome;
    }
  }
  outcome.success = true;
  return outcome;
}
