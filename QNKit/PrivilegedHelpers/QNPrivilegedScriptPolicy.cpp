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
#include "QNKit/PrivilegedHelpers/QNPrivilegedDeploy.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedItemHolds.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/FolderTrust.h"

namespace fs = std::filesystem;
using platform::isSystemUser;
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
  struct stat status {};
  Authority authority = Authority::Root;
  std::string refusal;
  bool hidden = false;  // the requester may not search it
};

// Whether `user`'s rights let it look a name up in the open folder (search
// it): looking "." up needs that right.
bool searchableBy(const platform::UserCredentials& user, int folder) {
  const platform::ScopedActingUser acting(user);
  return acting.isActing() &&
         UniqueFd(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)).isValid();
}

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
  held.status = way.back();
  held.hidden = !isSystemUser(requester.uid) &&
                !searchableBy({requester.uid, requester.gid, requester.groups}, held.folder.get());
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
  int root = -1;                     // the held root it lies in
  std::vector<std::string> folders;  // the folders from the root to it
  QNPrivilegedItemHolds::Item top;   // the top-level item it is or lies in
  Authority authority = Authority::Root;
  bool exists = false;
  bool isLink = false;
  bool requesterOwned = false;  // the item itself is the requester's
  bool deferred = false;        // its folder is still to be made
  bool topLevel = false;        // directly in its root
  // The item and each folder above it below its root, as the tool's install
  // records know them.
  std::vector<QNPrivilegedInstallRecords::Identity> levels;
  // The item itself as judged; none when nothing was there.
  std::optional<QNPrivilegedInstallRecords::Identity> identity;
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
    // A file step's items, by the key that names them.
    std::vector<std::pair<const char*, HeldItem>> items;
    std::optional<uid_t> destinationInstalledFor;  // whom the item replaced was for
    // A root-owned item replaced by an update of itself: what the update
    // must meet, checked on the copy the tool makes of it.
    std::optional<QNPrivilegedDeploy::Update> update;

    // The error with each held folder's path written as the step gave it.
    platform::Error writtenAsGiven(const platform::Error& error) const {
      std::vector<std::pair<std::string, std::string>> held;
      for (const HeldFolder& folder : folders)
        held.emplace_back(folder.heldPath, folder.writtenPath);
      return QNPrivilegedDeploy::writtenAs(error, held);
    }
    const HeldItem* item(const char* key) const {
      for (const auto& [name, held] : items) {
        if (std::string_view(name) == key) return &held;
      }
      return nullptr;
    }
    std::vector<const HeldItem*> all() const {
      std::vector<const HeldItem*> out;
      for (const auto& [key, held] : items) out.push_back(&held);
      for (const HeldItem& held : toolItems) out.push_back(&held);
      return out;
    }
    // The top-level items a step as root changes: a copy's or a replace's
    // source is only read (with the requester's rights), and holds nothing
    // against its owner's own steps.
    std::vector<QNPrivilegedItemHolds::Item> tops() const {
      const std::int64_t operation = QNCatalogScript::valuesOfStep(step).operation;
      std::vector<QNPrivilegedItemHolds::Item> out;
      for (const auto& [key, held] : items) {
        if (std::string_view(key) == kQNCatalogScriptStepFromURLKey &&
            operation != kQNCatalogScriptOperationMove) {
          continue;
        }
        out.push_back(held.top);
      }
      for (const HeldItem& held : toolItems) out.push_back(held.top);
      return out;
    }
  };

  Request(const QNPrivilegedScriptPolicy& policy, const QNPrivilegedRequester& requester)
      : policy_(policy),
        requester_(requester),
        user_{requester.uid, requester.gid, requester.groups} {
    for (const fs::path& root : policy_.roots_) roots_.push_back(openRoot(root, requester_));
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

  // The step judged right before it runs, holding the top-level items it
  // works in (QNPrivilegedItemHolds.h): shared for a step that changes
  // them, refused while a tool works there; exclusive for a tool as root,
  // which runs with the requester's rights when it cannot have them, and is
  // judged again once it holds them (nothing can change its tree then).
  std::optional<std::string> admitHeld(const Value& step, const Value& storage, Admitted* out,
                                       std::optional<QNPrivilegedItemHolds::Hold>* hold) {
    if (std::optional<std::string> why = admit(step, storage, false, out)) return why;
    if (out->authority != Authority::Root) return std::nullopt;
    const bool tool = out->tool.isValid();
    *hold = policy_.holds_->tryHold(out->tops(), tool);
    if (!tool) {
      if (!*hold) return "an item a tool is working on: " + out->items.front().second.written;
      return std::nullopt;
    }
    if (!*hold) {
      out->authority = Authority::User;
      return reachRefusal(*out);
    }
    Admitted again;
    if (std::optional<std::string> why = admit(step, storage, false, &again)) return why;
    *out = std::move(again);
    if (out->authority != Authority::Root) hold->reset();
    return std::nullopt;
  }

  // Runs the admitted step. As root, what a copy, move or replace puts in
  // place is imported, verified and deployed (QNPrivilegedDeploy.h), a name
  // a touch makes is made the same way, and the rest runs in `script`.
  // Nothing, or why the step is refused; `failure` gets its error.
  std::optional<std::string> perform(Admitted& admitted, QNCatalogScript& script,
                                     std::optional<platform::Error>* failure) {
    const std::int64_t operation = QNCatalogScript::valuesOfStep(admitted.step).operation;
    const HeldItem* touched = admitted.item(kQNCatalogScriptStepURLKey);
    const bool makesNewFile =
        operation == kQNCatalogScriptOperationTouch && touched && !touched->exists;
    if (admitted.authority == Authority::Root && (isTransfer(operation) || makesNewFile)) {
      std::optional<std::string> why = isTransfer(operation)
                                           ? deployTransfer(admitted, operation, failure)
                                           : placeNewFile(*touched, failure);
      if (why) return why;
      if (*failure) return answeredAsScript(script, failure);
      // The new file's times are the touch's own.
      if (!makesNewFile) {
        script.setExecuteRecordingLastStatementError(std::nullopt);
        return std::nullopt;
      }
    } else if (admitted.authority == Authority::Root && !admitted.tool.isValid()) {
      // A step that changes an item as root acts only on the item judged:
      // what appeared at its name since (another connection's install, in
      // a name that was free or that held the item judged) was vouched for
      // by nobody. It is looked at again as the step acts: on the
      // descriptor changed, or in the work folder a removal takes it to.
      for (const HeldItem* item : admitted.all()) {
        if (item->identity && QNPrivilegedInstallRecords::identityOf(
                                  item->folder, item->name.c_str()) == item->identity) {
          continue;
        }
        *failure = platform::posixFileError(ENOENT, item->written);
        return answeredAsScript(script, failure);
      }
      if (actOnJudgedItem(admitted, script, failure)) {
        if (*failure) return answeredAsScript(script, failure);
        script.setExecuteRecordingLastStatementError(std::nullopt);
        return std::nullopt;
      }
    }
    Value failing;
    if (!script.executeRecording({admitted.step}, failure, &failing) && *failure) {
      *failure = admitted.writtenAsGiven(**failure);
    }
    // Whether the tool did all it was asked or not, what it made is there.
    if (admitted.authority == Authority::Root && admitted.tool.isValid()) {
      std::optional<platform::Error> unrecorded = recordWhatTheToolMade(admitted);
      if (unrecorded && !*failure) {
        *failure = std::move(unrecorded);
        return answeredAsScript(script, failure);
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
        admitted.items.emplace_back(key, std::move(*item));
      }
      // Root asking (or the user the tool runs as) gets no more than it has.
      if (admitted.authority == Authority::Root && !isSystemUser(requester_.uid)) {
        if (std::optional<std::string> why = provenanceRefusal(operation, &admitted)) return why;
      }
      if (admitted.authority == Authority::Root && isTransfer(operation)) {
        if (const HeldItem* source = admitted.item(kQNCatalogScriptStepFromURLKey);
            source && source->isLink) {
          return "a link to install as root: " + source->written;
        }
      }
    }
    if (std::optional<std::string> why = reachRefusal(admitted)) return why;
    if (out) *out = std::move(admitted);
    return std::nullopt;
  }

 private:
  // A step with the requester's rights goes through folders held by root,
  // and reaches nothing through one the requester could not enter itself.
  std::optional<std::string> reachRefusal(const Admitted& admitted) const {
    if (admitted.authority != Authority::User || isSystemUser(requester_.uid)) return std::nullopt;
    for (const HeldItem* item : admitted.all()) {
      // One whose folder is still to be made is judged when its step runs.
      if (item->deferred) continue;
      if (!requesterReaches(*item)) {
        return "an item the requesting user cannot reach: " + item->written;
      }
    }
    return std::nullopt;
  }

  // A step that failed before the script ran it, answered as the script
  // answers a failing step: with an error behaviour other than 0 the run
  // goes on.
  static std::optional<std::string> answeredAsScript(QNCatalogScript& script,
                                                     std::optional<platform::Error>* failure) {
    script.setExecuteRecordingLastStatementError(*failure);
    if (script.errorHandlingBehaviour() != 0) failure->reset();
    return std::nullopt;
  }

  static bool isTransfer(std::int64_t operation) {
    return operation == kQNCatalogScriptOperationMove ||
           operation == kQNCatalogScriptOperationCopy ||
           operation == kQNCatalogScriptOperationReplace;
  }

  // Root changes or makes an item only when it can vouch for it: an item
  // inside a top-level item of a root only when that item is the
  // requester's; an existing one only when it holds nothing of a third user
  // and is wholly the requester's, or the tool installed it (or the item it
  // lies in) for the requester, or it is replaced by an update of itself. A
  // copy's or replace's source is read with the requester's rights, so it
  // needs no vouching.
  std::optional<std::string> provenanceRefusal(std::int64_t operation, Admitted* admitted) const {
    for (const auto& [key, item] : admitted->items) {
      if (item.authority != Authority::Root) continue;
      const bool source = std::string_view(key) == kQNCatalogScriptStepFromURLKey;
      if (source && operation != kQNCatalogScriptOperationMove) continue;
      const bool destination = isTransfer(operation) && !source;
      const std::optional<uid_t> installedFor = installedForOf(item);
      if (!item.topLevel && installedFor != requester_.uid) {
        return "an item inside an application not installed for the requesting user: " +
               item.written;
      }
      // A touch of an existing item only sets its times.
      if (!item.exists || operation == kQNCatalogScriptOperationTouch) continue;
      const platform::TreeSurvey survey =
          platform::surveyTree(item.folder, item.name.c_str(), requester_.uid);
      if (!survey.complete) return "an item that cannot be looked through whole: " + item.written;
      if (survey.hasForeignEntry) return "an item holding another user's files: " + item.written;
      // Root's entries in a folder someone else may write could have been
      // put there from anywhere: none is given away or opened up.
      if (survey.hasSystemEntryOnOthersWay && changesOwnerOrModeBelow(*admitted)) {
        return "an item holding root's files in a folder not root's alone: " + item.written;
      }
      if (destination) {
        admitted->destinationInstalledFor =
            survey.isWhollyRequesters() ? std::optional<uid_t>(requester_.uid) : installedFor;
      }
      if (survey.isWhollyRequesters() || installedFor == requester_.uid) continue;
      if (operation == kQNCatalogScriptOperationReplace && destination && item.topLevel &&
          !survey.hasRequesterEntry) {
        if ((admitted->update = updateOf(item))) continue;
      }
      return "a root-owned item not installed for the requesting user: " + item.written;
    }
    return std::nullopt;
  }

  // A recursive owner or mode change.
  static bool changesOwnerOrModeBelow(const Admitted& admitted) {
    const QNCatalogScriptStepValues values = QNCatalogScript::valuesOfStep(admitted.step);
    switch (values.operation) {
      case kQNCatalogScriptOperationApplyOwnerAndGroup:
        return values.flag1;
      case kQNCatalogScriptOperationChangeOwnership:
        return values.flag3;
      case kQNCatalogScriptOperationChangeMode:
        return values.flag2;
      default:
        return false;
    }
  }

  // The user the tool installed the item, or the nearest item it lies in
  // below its root, for.
  std::optional<uid_t> installedForOf(const HeldItem& item) const {
    for (auto level = item.levels.rbegin(); level != item.levels.rend(); ++level) {
      if (std::optional<uid_t> uid = policy_.records_.installedFor(*level)) return uid;
    }
    return std::nullopt;
  }

  // What an update of the installed item must meet: its signature's
  // identifier and signer, and its version as a bound. The item is root's
  // through and through (nothing of the requester in it), read without
  // following a link.
  static std::optional<QNPrivilegedDeploy::Update> updateOf(const HeldItem& installed) {
    // A link is judged as itself, never by what it leads to: its target's
    // signature and version say nothing of the link a replace would take.
    if (installed.isLink) return std::nullopt;
    platform::Error error;
    const auto code = platform::StaticCode::createWithPath(installed.heldPath, &error);
    const auto info = code ? code->signingInformation(&error) : std::nullopt;
    if (!info || info->identifier.empty() || info->signer.empty()) return std::nullopt;
    const std::optional<std::string> version =
        QNPrivilegedDeploy::bundleVersion(installed.folder, installed.name, true);
    if (!version) return std::nullopt;
    return QNPrivilegedDeploy::Update{{info->identifier, info->signer}, *version};
  }

  // The deploy folder, opened once a step needs it.
  int deployFolder() {
    if (!deploy_.isValid() && !policy_.deployFolder_.empty()) {
      deploy_ = QNPrivilegedDeploy::openFolder(policy_.deployFolder_);
    }
    return deploy_.get();
  }

  // The install record for what a deploy makes, written before it appears:
  // for the requester, or for whom the item it replaces was installed.
  QNPrivilegedDeploy::Recorder recorderFor(std::optional<uid_t> uid) const {
    if (isSystemUser(requester_.uid) || !uid) return {};
    return [this, uid](
               const QNPrivilegedInstallRecords::Identity& identity) -> std::optional<std::string> {
      std::string why;
      if (policy_.records_.record(identity, *uid, &why)) return std::nullopt;
      return "an install that could not be recorded (" + why + ")";
    };
  }

  std::optional<QNPrivilegedDeploy::WorkFolder> workFolder(const HeldItem& destination,
                                                           std::string* why) {
    const int deploy = deployFolder();
    if (deploy < 0) {
      *why = "no folder only root can reach to prepare it in: " + destination.written;
      return std::nullopt;
    }
    auto work = QNPrivilegedDeploy::makeWorkFolder(deploy, destination.folder, why);
    if (!work) *why += ": " + destination.written;
    return work;
  }

  std::optional<std::string> placeNewFile(const HeldItem& item,
                                          std::optional<platform::Error>* failure) {
    std::string why;
    std::optional<QNPrivilegedDeploy::WorkFolder> work = workFolder(item, &why);
    if (!work) return why;
    QNPrivilegedDeploy::Outcome outcome = QNPrivilegedDeploy::placeEmptyFile(
        {item.folder, item.name, item.written}, *work, recorderFor(requester_.uid));
    *failure = std::move(outcome.error);
    return outcome.refusal;
  }

  // A copy, move or replace as root: import, verify, deploy; then a move's
  // source goes (with the rights of its way). A replaced item goes with the
  // work folder it was put aside in: root's trash would keep it where the
  // requester cannot reach it, and every update would add to root's disk.
  std::optional<std::string> deployTransfer(Admitted& admitted, std::int64_t operation,
                                            std::optional<platform::Error>* failure) {
    const HeldItem* source = admitted.item(kQNCatalogScriptStepFromURLKey);
    const HeldItem* destination = admitted.item(kQNCatalogScriptStepToURLKey);
    if (!source || !destination) return "a step without its file";
    const QNCatalogScriptStepValues values = QNCatalogScript::valuesOfStep(admitted.step);
    const bool replace = operation == kQNCatalogScriptOperationReplace;
    // Copied onto nothing but a free name, as the script's copy and move.
    if (!replace && destination->exists) {
      *failure = platform::posixFileError(EEXIST, destination->written);
      return std::nullopt;
    }
    std::string why;
    std::optional<QNPrivilegedDeploy::WorkFolder> work = workFolder(*destination, &why);
    if (!work) return why;
    // A move's source as root goes through the work folder too: it must
    // lie on its file system.
    struct stat sourceFolder {
    }, workFolderStatus{};
    if (operation == kQNCatalogScriptOperationMove && source->authority == Authority::Root &&
        (::fstat(source->folder, &sourceFolder) != 0 ||
         ::fstat(work->get(), &workFolderStatus) != 0 ||
         sourceFolder.st_dev != workFolderStatus.st_dev)) {
      return "a move as root from another file system than the folder only root can reach: " +
             source->written;
    }
    QNPrivilegedDeploy::Transfer transfer;
    transfer.source = {source->root, source->folders, source->folder, source->name,
                       source->written};
    transfer.destination = {destination->folder, destination->name, destination->written};
    if (!isSystemUser(requester_.uid)) transfer.requester = &user_;
    // A replace's copy always takes its folder's owner; a copy without it
    // is the tool's own, as one it made; a move without it keeps what it
    // was copied with.
    struct stat folder {};
    if (::fstat(destination->folder, &folder) != 0) {
      *failure = platform::posixFileError(errno, destination->written);
      return std::nullopt;
    }
    if (replace || values.flag1) {
      transfer.owner = std::pair{folder.st_uid, folder.st_gid};
    } else if (operation == kQNCatalogScriptOperationCopy) {
      transfer.owner = std::pair{::geteuid(), ::getegid()};
    }
    transfer.copyByteLimit = policy_.copyByteLimit_;
    if (replace) {
      if (!destination->identity) {
        *failure = platform::posixFileError(ENOENT, destination->written);
        return std::nullopt;
      }
      transfer.replaced = destination->identity;
    }
    transfer.update = admitted.update;
    transfer.record = recorderFor(destination->exists ? admitted.destinationInstalledFor
                                                      : std::optional<uid_t>(requester_.uid));
    QNPrivilegedDeploy::Outcome outcome = QNPrivilegedDeploy::transfer(transfer, *work);
    if (outcome.refusal || outcome.error) {
      *failure = std::move(outcome.error);
      return outcome.refusal;
    }
    if (operation == kQNCatalogScriptOperationMove) *failure = removeMovedSource(admitted, *work);
    return std::nullopt;
  }

  // A move's source goes once its copy is in place: the item judged, not
  // what its name holds now (the requester may have removed it meanwhile,
  // and another user put an item of theirs there). As root it goes through
  // the work folder (QNPrivilegedDeploy::removeJudged); on the requester's
  // way, with the requester's rights, once it is still the item judged.
  std::optional<platform::Error> removeMovedSource(const Admitted& admitted,
                                                   const QNPrivilegedDeploy::WorkFolder& work) {
    const HeldItem& source = *admitted.item(kQNCatalogScriptStepFromURLKey);
    if (!source.identity) return platform::posixFileError(ENOENT, source.written);
    if (source.authority == Authority::Root || isSystemUser(requester_.uid)) {
      return QNPrivilegedDeploy::removeJudged(source.folder, source.name, *source.identity, work,
                                              source.written)
          .error;
    }
    const platform::ScopedActingUser acting(user_);
    if (!acting.isActing() || QNPrivilegedInstallRecords::identityOf(
                                  source.folder, source.name.c_str()) != source.identity) {
      return platform::posixFileError(ENOENT, source.written);
    }
    platform::Error error;
    if (platform::FileManager::removeItemAtPath(source.heldPath, &error)) return std::nullopt;
    return admitted.writtenAsGiven(error);
  }

  // A removal, or an owner or mode change, as root, carried out here on the
  // very item judged: a removal takes the item into a work folder in one
  // exchange and looks at it there (QNPrivilegedDeploy::removeJudged), a
  // change looks at the item on the descriptor it changes it through. True
  // when done here (`failure` says how it went); false when the script is
  // to run the step (any other step, or a removal with no work folder to
  // take the item to: then by its name, as judged a moment before).
  bool actOnJudgedItem(const Admitted& admitted, QNCatalogScript& script,
                       std::optional<platform::Error>* failure) {
    const QNCatalogScriptStepValues values = QNCatalogScript::valuesOfStep(admitted.step);
    switch (values.operation) {
      case kQNCatalogScriptOperationRemove: {
        const HeldItem& item = *admitted.item(kQNCatalogScriptStepURLKey);
        std::string why;
        std::optional<QNPrivilegedDeploy::WorkFolder> work = workFolder(item, &why);
        if (!work) return false;
        *failure = QNPrivilegedDeploy::removeJudged(item.folder, item.name, *item.identity, *work,
                                                    item.written)
                       .error;
        return true;
      }
      case kQNCatalogScriptOperationChangeOwnership:
      case kQNCatalogScriptOperationChangeMode:
      case kQNCatalogScriptOperationApplyOwnerAndGroup: {
        const bool apply = values.operation == kQNCatalogScriptOperationApplyOwnerAndGroup;
        const HeldItem& item =
            *admitted.item(apply ? kQNCatalogScriptStepToURLKey : kQNCatalogScriptStepURLKey);
        std::optional<std::pair<uid_t, gid_t>> owner;
        bool recursive = values.flag2;
        if (apply) {
          const auto saved = QNCatalogScript::savedOwner(script.keyValueStorage(), values.arg2);
          if (!saved) {
            *failure = qncatalogscript::scriptError(0, "saveID doesn't exist");
            return true;
          }
          owner = std::pair{static_cast<uid_t>(saved->first), static_cast<gid_t>(saved->second)};
          recursive = values.flag1;
        } else if (values.operation == kQNCatalogScriptOperationChangeOwnership) {
          owner = std::pair{static_cast<uid_t>(values.int1), static_cast<gid_t>(values.int2)};
          recursive = values.flag3;
        }
        *failure = qncatalogscript::changeItem(item.heldPath, recursive, owner, values.mode,
                                               &*item.identity);
        if (*failure) *failure = admitted.writtenAsGiven(**failure);
        return true;
      }
      default:
        return false;
    }
  }

  // A tool that ran as root made, at a name that was free at the top of a
  // root, an item only it could: recorded for the requester, as an install
  // of the tool's own would be. The name is the tool's hold's till the step
  // ends, so what is there is what the tool made.
  std::optional<platform::Error> recordWhatTheToolMade(const Admitted& admitted) const {
    if (isSystemUser(requester_.uid)) return std::nullopt;
    for (const HeldItem& item : admitted.toolItems) {
      if (!item.topLevel || item.exists || item.deferred) continue;
      auto made = QNPrivilegedInstallRecords::identityOf(item.folder, item.name.c_str());
      if (!made) continue;
      std::string why;
      if (!policy_.records_.record(*made, requester_.uid, &why)) {
        return platform::Error(
            std::string(platform::kPOSIXErrorDomain), EPERM,
            Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                Value("The tool made " + item.written +
                                      ", which could not be recorded as installed for the "
                                      "requesting user (" +
                                      why + ")")}}));
      }
    }
    return std::nullopt;
  }

  bool allowedUser(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<uid_t>(id) == requester_.uid;
  }
  bool allowedGroup(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<gid_t>(id) == requester_.gid;
  }

  // Whether the requester, with its own rights, gets from the item's root to
  // the folder the item was held through, one name at a time.
  bool requesterReaches(const HeldItem& item) const {
    const platform::ScopedActingUser acting(user_);
    return acting.isActing() && platform::reachesHeldFolder(item.root, item.folders, item.folder);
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
    // What lies in a folder the requester may not search is refused in the
    // same words whatever it holds: no answer tells a name in it.
    if (root->hidden) {
      *why = "an item the requesting user cannot reach: " + text;
      return std::nullopt;
    }
    HeldItem item;
    item.authority = root->authority;
    item.topLevel = root->names.size() + 1 == names->size();
    item.root = root->folder.get();
    item.folders.assign(names->begin() + static_cast<std::ptrdiff_t>(root->names.size()),
                        names->end() - 1);
    item.top = {static_cast<std::uint64_t>(root->status.st_dev),
                static_cast<std::uint64_t>(root->status.st_ino), (*names)[root->names.size()]};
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
      // Only inside what was installed for the requester does the tool look
      // further as root where the requester may not: the requester's own.
      if (!isSystemUser(requester_.uid) && !searchableBy(user_, owned.get()) &&
          (item.authority == Authority::User || installedForOf(item) != requester_.uid)) {
        *why = "an item the requesting user cannot reach: " + text;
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
      item.identity = QNPrivilegedInstallRecords::identityOf(folder, name.c_str());
      if (item.identity) item.levels.push_back(*item.identity);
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
    // and works in folders others could change under it, and writes where
    // it is told: as root, only on trees with none of that and nothing of a
    // third user, in items the requester may change; else with the
    // requester's rights. Looked at through the held folders now, and again
    // right before the tool runs.
    if (admitted->authority == Authority::Root && !isSystemUser(requester_.uid)) {
      for (const HeldItem& item : admitted->toolItems) {
        if (!vouchedForTool(item)) {
          admitted->authority = Authority::User;
          break;
        }
      }
    }
    return std::nullopt;
  }

  // A tool argument a tool may work on as root: a name still free at the
  // top of a root, or an item the tool installed for the requester (or in
  // one), whose tree no one but the tool can change.
  bool vouchedForTool(const HeldItem& item) const {
    if (item.deferred) return false;
    if (!item.exists) return item.topLevel || installedForOf(item) == requester_.uid;
    return installedForOf(item) == requester_.uid &&
           platform::surveyTree(item.folder, item.name.c_str(), requester_.uid).isSealed();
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
    admitted->toolItems.push_back(*item);
    *passed = option + (item->deferred ? path : item->heldPath);
    return std::nullopt;
  }

  const QNPrivilegedScriptPolicy& policy_;
  const QNPrivilegedRequester& requester_;
  const platform::UserCredentials user_;
  std::vector<HeldRoot> roots_;
  UniqueFd deploy_;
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
    : tools_(std::move(tools)),
      copyByteLimit_(copyByteLimit),
      records_(recordsFolder),
      deployFolder_(QNPrivilegedDeploy::folderForRecords(recordsFolder)),
      holds_(std::make_shared<QNPrivilegedItemHolds>()) {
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
    // earlier steps did is what this one meets. Its descriptors and holds
    // go when it ends.
    Request::Admitted admitted;
    std::optional<QNPrivilegedItemHolds::Hold> hold;
    std::optional<std::string> why =
        request.admitHeld(steps[i], script.keyValueStorage(), &admitted, &hold);
    std::optional<platform::ScopedActingUser> acting;
    if (!why && admitted.authority == Authority::User) {
      acting.emplace(user);
      if (!acting->isActing()) why = "the requesting user's rights could not be taken";
    }
    std::optional<platform::Error> failure;
    if (!why) why = request.perform(admitted, script, &failure);
    if (why) {
      outcome.error = refusalError(i, *why);
      outcome.errorScriptStepIndex = static_cast<std::int64_t>(i);
      outcome.refused = true;
      return outcome;
    }
    if (failure) {
      outcome.error = std::move(failure);
      outcome.errorScriptStepIndex = static_cast<std::int64_t>(i);
      return outcome;
    }
  }
  outcome.success = true;
  return outcome;
}
