#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/core/URL.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/DirectoryDescriptors.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr char kHeldFolderPrefix[] = "/proc/self/fd/";
// The "unchanged" owner or group of a recorded change (-1 cut to 32 bits).
constexpr std::int32_t kUnchangedID = -1;

// `path` lies strictly below `root` (both absolute and normal).
bool strictlyBelow(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end() && !p->empty();
}

// Without a trailing "/", so roots compare by component.
fs::path bare(fs::path p) {
  p = p.lexically_normal();
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

std::vector<fs::path> pathsOf(const Value& list) {
  std::vector<fs::path> out;
  if (!list.isArray()) return out;
  for (const Value& item : list.asArray()) {
    if (item.isString() && fs::path(item.asString()).is_absolute()) {
      out.push_back(fs::path(item.asString()).lexically_normal());
    }
  }
  return out;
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

// The folder at a canonical path, opened from "/" one real folder at a time.
platform::UniqueFd openRealFolder(const fs::path& canonical) {
  platform::UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const fs::path& part : canonical.relative_path()) {
    if (!fd.isValid()) break;
    fd = platform::openDirectoryBeneath(fd.get(), part.c_str());
  }
  return fd;
}

std::int32_t int32Of(const Value& value) { return static_cast<std::int32_t>(value.integerValue()); }

}  // namespace

// One check of a list: the roots as they resolve now, the key-value storage
// as the steps so far left it, and the folders held for the steps.
class QNPrivilegedScriptPolicy::Checking {
 public:
  Checking(const QNPrivilegedScriptPolicy& policy, const QNPrivilegedRequester& requester,
           QNPrivilegedCheckedSteps* out)
      : policy_(policy), requester_(requester), out_(out) {
    for (const fs::path& root : policy_.roots_) {
      std::error_code ec;
      fs::path resolved = fs::canonical(root, ec);
      resolved_.push_back(ec ? fs::path() : bare(resolved));
    }
  }

  // Why the step is refused; nothing when it may run (its checked form then
  // goes to the output).
  std::optional<std::string> refusal(const Value& step) {
    const Value code =
        step.isDictionary() ? step[Value(kQNCatalogScriptStepOperationKey)] : Value();
    if (!code.isInteger() || code.isBool()) return "a step without an operation";
    const std::int64_t operation = code.integerValue();
    // Only the items held below go on: a file key the operation does not
    // read is never checked, so it does not cross to the tool either.
    Value checked = step;
    for (const char* key : {kQNCatalogScriptStepURLKey, kQNCatalogScriptStepFromURLKey,
                            kQNCatalogScriptStepToURLKey}) {
      checked.remove(Value(key));
    }
    if (operation == kQNCatalogScriptOperationSetKeyValueStorage) storage_ = step[Value("arg1")];
    if (runsWithoutFiles(operation)) return done(std::move(checked));
    if (operation == kQNCatalogScriptOperationExecuteTool) {
      if (std::optional<std::string> why = toolRefusal(step)) return why;
      return done(std::move(checked));
    }
    const std::vector<const char*> keys = urlKeysOf(operation);
    if (keys.empty()) {
      return "an operation not carried out as root (" + std::to_string(operation) + ")";
    }
    if (std::optional<std::string> why = ownerOrModeRefusal(operation, step)) return why;
    for (const char* key : keys) {
      const std::optional<fs::path> path =
          qncatalogscript::filePath(qncatalogscript::urlFromStep(step, key));
      if (!path) return std::string("a step without its file (") + key + ")";
      std::string why;
      std::optional<fs::path> held = hold(*path, &why);
      if (!held) return why;
      checked.set(Value(key),
                  Value(platform::URL::fileURLWithPath(held->string()).absoluteString()));
      if (std::string(key) == kQNCatalogScriptStepToURLKey && adaptsOwnership(operation, step)) {
        if (std::optional<std::string> why = adaptedOwnerRefusal()) return why;
      }
    }
    return done(std::move(checked));
  }

  // The path the item is reached by through its folder, opened (and kept
  // in the output) from the root down without following links; nothing and
  // why when it is outside the roots or a folder on the way is a link.
  std::optional<fs::path> hold(const fs::path& given, std::string* why) {
    const std::string text = given.string();
    if (!given.is_absolute()) {
      *why = "a relative path: " + text;
      return std::nullopt;
    }
    const fs::path written = given.lexically_normal();
    if (written.filename().empty()) {
      *why = "a folder named with a trailing \"/\": " + text;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < policy_.roots_.size(); ++i) {
      const fs::path root = strictlyBelow(written, policy_.roots_[i]) ? policy_.roots_[i]
                            : !resolved_[i].empty() && strictlyBelow(written, resolved_[i])
                                ? resolved_[i]
                                : fs::path();
      if (root.empty()) continue;
      platform::UniqueFd folder =
          resolved_[i].empty() ? platform::UniqueFd() : openRealFolder(resolved_[i]);
      const fs::path relative = written.lexically_relative(root);
      for (auto part = relative.begin(); folder.isValid() && std::next(part) != relative.end();
           ++part) {
        folder = platform::openDirectoryBeneath(folder.get(), part->c_str());
      }
      if (!folder.isValid()) {
        *why = "an item whose folder is a link or missing: " + text;
        return std::nullopt;
      }
      struct stat status {};
      ::fstat(folder.get(), &status);
      lastFolderStatus_ = status;
      const std::string held = kHeldFolderPrefix + std::to_string(folder.get());
      if (out_) {
        out_->folders_.push_back({std::move(folder), held, written.parent_path().string()});
      }
      return fs::path(held) / written.filename();
    }
    *why = "an item outside the install roots: " + text;
    return std::nullopt;
  }

 private:
  std::optional<std::string> done(Value checked) {
    if (out_) out_->steps_.push_back(std::move(checked));
    return std::nullopt;
  }

  bool allowedUser(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<uid_t>(id) == requester_.uid;
  }
  bool allowedGroup(std::int32_t id) const {
    return id == kUnchangedID || id == 0 || static_cast<gid_t>(id) == requester_.gid;
  }

  static bool adaptsOwnership(std::int64_t operation, const Value& step) {
    // A replacement's copy always adapts.
    return operation == kQNCatalogScriptOperationReplace ||
           ((operation == kQNCatalogScriptOperationMove ||
             operation == kQNCatalogScriptOperationCopy) &&
            step[Value("arg1")].boolValue());
  }

  // The destination's folder, whose owner the item gets, held just now.
  std::optional<std::string> adaptedOwnerRefusal() const {
    if (allowedUser(static_cast<std::int32_t>(lastFolderStatus_.st_uid)) &&
        allowedGroup(static_cast<std::int32_t>(lastFolderStatus_.st_gid))) {
      return std::nullopt;
    }
    return "ownership adapted to a folder of another user";
  }

  std::optional<std::string> ownerOrModeRefusal(std::int64_t operation, const Value& step) const {
    if (operation == kQNCatalogScriptOperationChangeOwnership) {
      if (!allowedUser(int32Of(step[Value("arg1")])) ||
          !allowedGroup(int32Of(step[Value("arg2")]))) {
        return "an owner other than root or the requesting user";
      }
    } else if (operation == kQNCatalogScriptOperationApplyOwnerAndGroup) {
      const Value saved = storage_[step[Value("arg2")]];
      if (saved.isDictionary() &&
          (!allowedUser(int32Of(saved["uid"])) || !allowedGroup(int32Of(saved["gid"])))) {
        return "a saved owner other than root or the requesting user";
      }
    } else if (operation == kQNCatalogScriptOperationChangeMode) {
      // Read as the script reads it: cut to 16 bits.
      const auto mode = static_cast<std::uint16_t>(step[Value("arg1")].integerValue());
      if (mode & (S_ISUID | S_ISGID | S_ISVTX)) return "a set-id or sticky mode";
      if (mode & S_IWOTH) return "a mode that lets others write";
    }
    return std::nullopt;
  }

  std::optional<std::string> toolRefusal(const Value& step) {
    const Value tool = step[Value("arg1")];
    const bool known =
        tool.isString() && fs::path(tool.asString()).is_absolute() &&
        std::find(policy_.tools_.begin(), policy_.tools_.end(),
                  fs::path(tool.asString()).lexically_normal()) != policy_.tools_.end();
    if (!known) return "a tool that is not one of the catalog's";
    const Value arguments = step[Value("arg2")];
    if (arguments.isNone() || arguments.isNull()) return std::nullopt;
    if (!arguments.isArray()) return "tool arguments that are no list";
    for (const Value& argument : arguments.asArray()) {
      if (!argument.isString()) return "a tool argument that is no text";
      if (std::optional<std::string> why = argumentRefusal(argument.asString())) return why;
    }
    return std::nullopt;
  }

  // An argument that is no bare option must name a path inside the roots,
  // as itself or as the value of a "--name=" option.
  std::optional<std::string> argumentRefusal(const std::string& text) {
    std::string path = text;
    if (!text.empty() && text.front() == '-') {
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos && text.find('/') == std::string::npos) return std::nullopt;
      if (equals == std::string::npos) return "a tool option holding a path: " + text;
      path = text.substr(equals + 1);
    }
    std::string why;
    if (path.empty() || path.front() != '/' || !hold(path, &why)) {
      return "a tool argument that is not a path inside the install roots: " + text;
    }
    return std::nullopt;
  }

  const QNPrivilegedScriptPolicy& policy_;
  const QNPrivilegedRequester requester_;
  QNPrivilegedCheckedSteps* out_;
  std::vector<fs::path> resolved_;
  Value storage_;
  struct stat lastFolderStatus_ {};
};

platform::Error QNPrivilegedCheckedSteps::writtenAsGiven(const platform::Error& error) const {
  const Value path = error.userInfo()[Value(platform::kFilePathErrorKey)];
  if (!path.isString()) return error;
  for (const HeldFolder& held : folders_) {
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

const std::uint64_t QNPrivilegedScriptPolicy::kDefaultCopyByteLimit =
    platform::ArchiveExtractionLimits::kDefaultMaxBytes;

QNPrivilegedScriptPolicy::QNPrivilegedScriptPolicy(std::vector<fs::path> installRoots,
                                                   std::vector<fs::path> tools,
                                                   std::uint64_t copyByteLimit)
    : tools_(std::move(tools)), copyByteLimit_(copyByteLimit) {
  for (fs::path& root : installRoots) {
    if (root.is_absolute()) roots_.push_back(bare(root));
  }
  for (fs::path& tool : tools_) tool = tool.lexically_normal();
}

QNPrivilegedScriptPolicy QNPrivilegedScriptPolicy::fromJobProperties(
    const platform::Dictionary& properties) {
  auto entry = [&](const char* key) {
    auto found = properties.find(Value(key));
    return found == properties.end() ? Value() : found->second;
  };
  const Value limit = entry(kQNPrivilegedHelperCopyByteLimitKey);
  return QNPrivilegedScriptPolicy(pathsOf(entry(kQNPrivilegedHelperInstallRootsKey)),
                                  pathsOf(entry(kQNPrivilegedHelperToolsKey)),
                                  limit.isInteger() && limit.integerValue() >= 0
                                      ? static_cast<std::uint64_t>(limit.integerValue())
                                      : kDefaultCopyByteLimit);
}

bool QNPrivilegedScriptPolicy::isInsideInstallRoots(const fs::path& path) const {
  Checking checking(*this, QNPrivilegedRequester{}, nullptr);
  std::string why;
  return checking.hold(path, &why).has_value();
}

std::optional<platform::Error> QNPrivilegedScriptPolicy::check(
    const platform::Array& steps, const QNPrivilegedRequester& requester, std::size_t* refusedIndex,
    QNPrivilegedCheckedSteps* checked) const {
  QNPrivilegedCheckedSteps result;
  Checking checking(*this, requester, &result);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (std::optional<std::string> why = checking.refusal(steps[i])) {
      if (refusedIndex) *refusedIndex = i;
      return platform::Error(std::string(platform::kPOSIXErrorDomain), EPERM,
                             Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                                 Value("Refused to run step " + std::to_string(i) +
                                                       " as root: " + *why)}}));
    }
  }
  if (checked) *checked = std::move(result);
  return std::nullopt;
}
