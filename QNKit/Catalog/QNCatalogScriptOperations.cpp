// Operations 0-15 of the catalog script: how each records itself, and what it
// does when the dispatch runs it in this process.
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/host/AccessibilityTrust.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptErrors.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Trash.h"
#include "platform/storage/UserHostPreferences.h"
#include "platform/storage/Workspace.h"

using platform::Error;
using platform::FileManager;
using platform::URL;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// A copy that ran past the script's limit says so; other errors stay. The
// item is named by the error's path (as the privileged tool's caller wrote it).
Error copyLimitError(const Error& error, const fs::path& from, std::uint64_t limit) {
  if (error.domain() != platform::kPOSIXErrorDomain || error.code() != EFBIG) return error;
  const std::string text =
      platform::format("Refused to copy the item: it holds more than the %@ bytes a copy may write",
                       std::to_string(limit));
  return Error(std::string(platform::kPOSIXErrorDomain), EFBIG,
               Value::dictionary({{Value(platform::kLocalizedDescriptionKey), Value(text)},
                                  {Value(platform::kFilePathErrorKey), Value(from.string())}}));
}

// The most file and process operations: privileged when the script asks for
// administrator rights, otherwise here first and privileged on failure.
constexpr unsigned kScriptFileOptions =
    QNCatalogScript::kPrivilegedWhenAdmin | QNCatalogScript::kRetryPrivileged;
constexpr unsigned kScriptNeverPrivileged = 0;

// Error domain of the accessibility service's answers.
constexpr char kScriptAccessibilityErrorDomain[] = "AXError";
// The launch service's "application not found" status.
constexpr std::int64_t kScriptApplicationNotFound = -10814;

std::atomic<double> gWaitForQuitTimeLimit{QNCatalogScript::kDefaultWaitForQuitTimeLimit};

Value uidValue(std::int32_t id) {
  return Value(static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)));
}

std::string argumentsText(const Value& arguments) {
  return arguments.isArray() ? arguments.description() : std::string("(null)");
}

}  // namespace

namespace qncatalogscript {

QNCatalogScriptStep step(std::int64_t operation,
                         std::initializer_list<std::pair<const char*, Value>> entries) {
  QNCatalogScriptStep record =
      Value::dictionary({{kQNCatalogScriptStepOperationKey, Value(operation)}});
  for (const auto& [key, value] : entries) {
    if (!value.isNone()) record.set(Value(key), value);
  }
  return record;
}

Value urlValue(const std::optional<URL>& url) {
  return url ? Value(url->absoluteString()) : Value();
}

std::optional<URL> urlFromStep(const Value& step, const char* key) {
  const Value text = step[Value(key)];
  return text.isString() ? URL::fromString(text.asString()) : std::nullopt;
}

std::optional<fs::path> filePath(const std::optional<URL>& url) {
  if (!url || !url->isFileURL()) return std::nullopt;
  const std::string path = url->path();
  if (path.empty()) return std::nullopt;
  return fs::path(path);
}

Error scriptError(std::int64_t code, const std::string& description) {
  return Error(kQNCatalogScriptErrorDomain, code,
               Value::dictionary({{std::string(platform::kLocalizedDescriptionKey), description}}));
}

Error missingURLError() { return platform::posixFileError(EINVAL, {}); }

}  // namespace qncatalogscript

using qncatalogscript::filePath;
using qncatalogscript::missingURLError;
using qncatalogscript::scriptError;
using qncatalogscript::step;
using qncatalogscript::urlValue;

QNCatalogScriptError QNCatalogScript::itemOperation(
    std::int64_t operation, const std::optional<URL>& item, unsigned options,
    const std::function<QNCatalogScriptError(const fs::path& path)>& perform) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(operation, {{kQNCatalogScriptStepURLKey, urlValue(item)}});
      },
      [&]() -> QNCatalogScriptError {
        const std::optional<fs::path> path = filePath(item);
        if (!path) return missingURLError();
        return perform(*path);
      },
      options);
}

// ---- 0-3

QNCatalogScriptError QNCatalogScript::waitForQuitOfApplicationWithPID(pid_t pid) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationWaitForQuit, {{"arg1", Value(static_cast<int>(pid))}});
      },
      [&]() -> QNCatalogScriptError {
        // Neither ends while we wait: a step naming them could only hang the
        // installation.
        if (pid == ::getpid() || pid == 1) {
          return scriptError(0,
                             platform::format("waitForQuit: refusing to wait for process %d", pid));
        }
        const double limit = waitForQuitTimeLimit();
        if (platform::ProcessExit::waitForExit(pid, limit) ==
            platform::ProcessExit::WaitResult::TimedOut) {
          return scriptError(
              0, platform::format("waitForQuit: process %d did not quit within %g seconds", pid,
                                  limit));
        }
        return std::nullopt;
      },
      kScriptNeverPrivileged);
}

double QNCatalogScript::waitForQuitTimeLimit() { return gWaitForQuitTimeLimit.load(); }

void QNCatalogScript::setWaitForQuitTimeLimit(double seconds) {
  gWaitForQuitTimeLimit = seconds > 0 ? seconds : kDefaultWaitForQuitTimeLimit;
}

QNCatalogScriptError QNCatalogScript::launchApplicationAtURL(
    const std::optional<URL>& application) {
  return itemOperation(
      kQNCatalogScriptOperationLaunchApplication, application, kScriptNeverPrivileged,
      [](const fs::path& path) -> QNCatalogScriptError {
        if (platform::Workspace::launchApplicationAtPath(path, platform::LaunchOptions{})) {
          return std::nullopt;
        }
        return Error(
            std::string(platform::kOSStatusErrorDomain), kScriptApplicationNotFound,
            Value::dictionary({{std::string(platform::kFilePathErrorKey), path.string()}}));
      });
}

QNCatalogScriptError QNCatalogScript::removeItemAtURL(const std::optional<URL>& item) {
  return itemOperation(kQNCatalogScriptOperationRemove, item, kScriptFileOptions,
                       [](const fs::path& path) -> QNCatalogScriptError {
                         Error error;
                         if (!FileManager::removeItemAtPath(path, &error)) return error;
                         return std::nullopt;
                       });
}

QNCatalogScriptError QNCatalogScript::trashItemAtURL(const std::optional<URL>& item) {
  return itemOperation(kQNCatalogScriptOperationTrash, item, kScriptFileOptions,
                       [&](const fs::path&) { return performTrash(*item); });
}

QNCatalogScriptError QNCatalogScript::performTrash(const URL& item) {
  Error first;
  if (platform::Trash::trashItemAtPath(*filePath(item), &first)) return std::nullopt;
  bool volumeHasTrash = false;
  const std::optional<URL> trash = trashPathForURL(item, &volumeHasTrash);
  if (!trash) return first;
  const URL target = _smartArchiveNameItem(item, *trash);
  return moveItemFromURL(item, target, true, false);
}

// ---- 4-6: move, copy, replace

QNCatalogScriptError QNCatalogScript::moveItemFromURL(const std::optional<URL>& from,
                                                      const std::optional<URL>& to, bool adapt,
                                                      bool atomic) {
  return transferItem(kQNCatalogScriptOperationMove, from, to, adapt, atomic);
}

QNCatalogScriptError QNCatalogScript::transferItem(std::int64_t operation,
                                                   const std::optional<URL>& from,
                                                   const std::optional<URL>& to, bool adapt,
                                                   bool atomic) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(operation, {{kQNCatalogScriptStepFromURLKey, urlValue(from)},
                                {kQNCatalogScriptStepToURLKey, urlValue(to)},
                                {"arg1", Value(adapt)},
                                {"arg2", Value(atomic)}});
      },
      [&]() -> QNCatalogScriptError {
        const std::optional<fs::path> source = filePath(from);
        const std::optional<fs::path> destination = filePath(to);
        if (!source || !destination) return missingURLError();
        return operation == kQNCatalogScriptOperationMove
                   ? performMove(*source, *destination, adapt)
                   : performCopy(*source, *destination, adapt, atomic);
      },
      kScriptFileOptions);
}

QNCatalogScriptError QNCatalogScript::adaptOwnership(const fs::path& item,
                                                     const fs::path& destination) {
  uid_t owner = 0;
  gid_t group = 0;
  if (QNCatalogScriptError error = readOwnershipOfItem(
          URL::fileURLWithPath(destination.parent_path().string()), &owner, &group)) {
    return error;
  }
  return changeOwnershipOfItem(URL::fileURLWithPath(item.string()),
                               static_cast<std::int32_t>(owner), static_cast<std::int32_t>(group),
                               true);
}

QNCatalogScriptError QNCatalogScript::performMove(const fs::path& from, const fs::path& to,
                                                  bool adapt) {
  if (adapt) {
    if (QNCatalogScriptError error = adaptOwnership(from, to)) return error;
  }
  Error error;
  if (!FileManager::moveItemAtPath(from, to, &error, copyByteLimit_)) {
    return copyLimitError(error, from, copyByteLimit_);
  }
  return std::nullopt;
}

QNCatalogScriptError QNCatalogScript::copyItemFromURL(const std::optional<URL>& from,
                                                      const std::optional<URL>& to, bool adapt,
                                                      bool atomic) {
  return transferItem(kQNCatalogScriptOperationCopy, from, to, adapt, atomic);
}

QNCatalogScriptError QNCatalogScript::performCopy(const fs::path& from, const fs::path& to,
                                                  bool adapt, bool atomic) {
  // The copy, not the source, takes the owner of its new folder: the source
  // may be someone else's or on a read-only volume.
  const fs::path copy = atomic ? to.parent_path() / ("._A_" + to.filename().string()) : to;
  Error error;
  if (!FileManager::copyItemAtPath(from, copy, &error, copyByteLimit_)) {
    if (atomic) FileManager::removeItemAtPath(copy, nullptr);
    return copyLimitError(error, from, copyByteLimit_);
  }
  if (adapt) {
    if (QNCatalogScriptError adaptError = adaptOwnership(copy, to)) return adaptError;
  }
  if (!atomic) return std::nullopt;
  if (!FileManager::moveItemAtPath(copy, to, &error)) return error;
  return std::nullopt;
}

QNCatalogScriptError QNCatalogScript::replaceItemAtURL(const std::optional<URL>& item,
                                                       const std::optional<URL>& newItem,
                                                       bool adapt) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationReplace,
                    {{kQNCatalogScriptStepToURLKey, urlValue(item)},
                     {kQNCatalogScriptStepFromURLKey, urlValue(newItem)},
                     {"arg1", Value(adapt)}});
      },
      [&]() -> QNCatalogScriptError {
        if (!filePath(item) || !filePath(newItem)) return missingURLError();
        return performReplace(*item, *newItem);
      },
      kScriptFileOptions);
}

QNCatalogScriptError QNCatalogScript::performReplace(const URL& item, const URL& newItem) {
  const fs::path itemPath = *filePath(item);
  const URL aside =
      _smartArchiveNameItem(item, URL::fileURLWithPath(itemPath.parent_path().string()));
  if (QNCatalogScriptError error = moveItemFromURL(item, aside, false, false)) return error;
  // The copy always adapts ownership, whatever the step's own flag says.
  QNCatalogScriptError copyError = copyItemFromURL(newItem, item, true, false);
  if (!copyError) return trashItemAtURL(aside);
  trashItemAtURL(item);
  moveItemFromURL(aside, item, false, false);
  return copyError;
}

// ---- 7-9: touch, tools, preferences

QNCatalogScriptError QNCatalogScript::touchItemAtURL(const std::optional<URL>& item) {
  return itemOperation(kQNCatalogScriptOperationTouch, item, kScriptFileOptions,
                       [](const fs::path& path) -> QNCatalogScriptError {
                         const platform::Date now{platform::Clock::now()};
                         Error error;
                         if (!FileManager::fileExistsAtPath(path) &&
                             !FileManager::createFileAtPath(path, {}, &error)) {
                           return error;
                         }
                         if (!FileManager::setTimes(path, now, now, &error)) return error;
                         return std::nullopt;
                       });
}

QNCatalogScriptError QNCatalogScript::executeTool(const Value& toolPath, const Value& arguments,
                                                  const Value& successReturnCodes) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationExecuteTool,
                    {{"arg1", toolPath},
                     {"arg2", arguments.isNone() ? Value::null() : arguments},
                     {"arg3", successReturnCodes}});
      },
      [&]() -> QNCatalogScriptError {
        const std::string tool = toolPath.isString() ? toolPath.asString() : std::string();
        std::vector<std::string> list;
        if (arguments.isArray()) {
          for (const Value& argument : arguments.asArray()) {
            list.push_back(argument.isString() ? argument.asString() : argument.description());
          }
        }
        Error error;
        const std::optional<platform::TaskTermination> ended =
            platform::Task::run(tool, list, &error);
        if (!ended) return error;
        if (ended->reason == platform::TaskTerminationReason::UncaughtSignal) {
          return scriptError(0, platform::format("Uncaught signal executing %@ %@", tool,
                                                 argumentsText(arguments)));
        }
        // Every non-zero status fails: the success codes are carried, not consulted.
        if (ended->status != 0) {
          return scriptError(ended->status,
                             platform::format("Tool exited with code %d: %@ %@", ended->status,
                                              tool, argumentsText(arguments)));
        }
        return std::nullopt;
      },
      kPrivilegedWhenAdmin);
}

QNCatalogScriptError QNCatalogScript::setPreferencesForApplicationID(const Value& applicationID,
                                                                     const Value& key,
                                                                     const Value& value,
                                                                     const Value& userName,
                                                                     const Value& hostName) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationSetPreferences, {{"arg1", applicationID},
                                                              {"arg2", key},
                                                              {"arg3", value},
                                                              {"arg4", userName},
                                                              {"arg5", hostName}});
      },
      [&]() -> QNCatalogScriptError {
        const auto text = [](const Value& v) {
          return v.isString() ? v.asString() : std::string();
        };
        const bool set = key.isString() &&
                         platform::UserHostPreferences::setValue(
                             text(key), value, text(applicationID), text(userName), text(hostName));
        if (set && platform::UserHostPreferences::synchronize(text(applicationID), text(userName),
                                                              text(hostName))) {
          return std::nullopt;
        }
        return scriptError(0, platform::format("Could net set preferences %@ > %@ (%@,%@) to %@",
                                               applicationID, key, userName, hostName, value));
      },
      kScriptFileOptions);
}

// ---- 10-13: owners and modes

QNCatalogScriptError QNCatalogScript::readOwnershipOfItem(const std::optional<URL>& item,
                                                          uid_t* owner, gid_t* group) {
  const std::optional<fs::path> path = filePath(item);
  if (!path) return missingURLError();
  Error error;
  const std::optional<platform::FileAttributes> attributes =
      FileManager::attributesOfItemAtPath(*path, &error, true);
  if (!attributes) return error;
  if (owner) *owner = attributes->owner;
  if (group) *group = attributes->group;
  return std::nullopt;
}

QNCatalogScriptError QNCatalogScript::readModeOfItem(const std::optional<URL>& item,
                                                     std::uint16_t* mode) {
  const std::optional<fs::path> path = filePath(item);
  if (!path) return missingURLError();
  Error error;
  const std::optional<platform::FileAttributes> attributes =
      FileManager::attributesOfItemAtPath(*path, &error, true);
  if (!attributes) return error;
  if (mode) *mode = attributes->mode;
  return std::nullopt;
}

QNCatalogScriptError QNCatalogScript::saveOwnerAndGroupOfURL(const std::optional<URL>& item,
                                                             const Value& saveIdentifier) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationSaveOwnerAndGroup,
                    {{kQNCatalogScriptStepFromURLKey, urlValue(item)}, {"arg1", saveIdentifier}});
      },
      [&]() -> QNCatalogScriptError {
        uid_t owner = 0;
        gid_t group = 0;
        if (QNCatalogScriptError error = readOwnershipOfItem(item, &owner, &group)) return error;
        keyValueStorage_.set(
            saveIdentifier, Value::dictionary({{"uid", Value(static_cast<std::uint64_t>(owner))},
                                               {"gid", Value(static_cast<std::uint64_t>(group))}}));
        return std::nullopt;
      },
      kScriptNeverPrivileged);
}

QNCatalogScriptError QNCatalogScript::applyOwnerAndGroupOfURL(const std::optional<URL>& item,
                                                              bool recursive,
                                                              const Value& saveIdentifier) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationApplyOwnerAndGroup,
                    {{kQNCatalogScriptStepToURLKey, urlValue(item)},
                     {"arg1", Value(recursive)},
                     {"arg2", saveIdentifier}});
      },
      [&]() -> QNCatalogScriptError {
        const Value saved = keyValueStorage_[saveIdentifier];
        if (!saved.isDictionary()) return scriptError(0, "saveID doesn't exist");
        return changeOwnershipOfItem(item, static_cast<std::int32_t>(saved["uid"].integerValue()),
                                     static_cast<std::int32_t>(saved["gid"].integerValue()),
                                     recursive);
      },
      kScriptFileOptions);
}

QNCatalogScriptError QNCatalogScript::changeOwnershipOfItem(const std::optional<URL>& item,
                                                            std::int32_t userID,
                                                            std::int32_t groupID, bool recursive) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationChangeOwnership,
                    {{kQNCatalogScriptStepURLKey, urlValue(item)},
                     {"arg1", uidValue(userID)},
                     {"arg2", uidValue(groupID)},
                     {"arg3", Value(recursive)}});
      },
      [&]() -> QNCatalogScriptError {
        if (!filePath(item)) return missingURLError();
        return performRecursiveChange(*item, recursive, true, static_cast<uid_t>(userID),
                                      static_cast<gid_t>(groupID), 0);
      },
      kScriptFileOptions);
}

QNCatalogScriptError QNCatalogScript::changeModeOfItem(const std::optional<URL>& item,
                                                       std::uint16_t mode, bool recursive) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationChangeMode,
                    {{kQNCatalogScriptStepURLKey, urlValue(item)},
                     {"arg1", Value(static_cast<std::uint64_t>(mode))},
                     {"arg2", Value(recursive)}});
      },
      [&]() -> QNCatalogScriptError {
        if (!filePath(item)) return missingURLError();
        return performRecursiveChange(*item, recursive, false, 0, 0, mode);
      },
      kScriptFileOptions);
}

// A recursive change walks the whole tree here, without following links, and
// fails when anything in it could not be changed; the dispatch then retries
// the one recursive step with privileges. Not each enumerated item through
// the dispatch with the failures ignored: that would report a half-changed
// tree as done, and would hand the privileged side, one by one, paths listed
// by this process, which a link planted meanwhile could point anywhere.
QNCatalogScriptError QNCatalogScript::performRecursiveChange(const URL& item, bool recursive,
                                                             bool owner, uid_t userID,
                                                             gid_t groupID, std::uint16_t mode) {
  const fs::path path = *filePath(item);
  const char* name = owner ? "chown" : "chmod";
  bool topUnlisted = false;
  const FileManager::WalkErrorHandler handler = [&](const fs::path& failed, const Error& error) {
    if (failed == path) {
      topUnlisted = true;
      return;
    }
    platform::log(platform::format("Error enumerating(%s) %@: %@ .. continuing..", name,
                                   failed.string(), error.localizedDescription()));
  };
  Error error;
  const bool changed =
      owner ? FileManager::changeOwner(path, userID, groupID, recursive, handler, &error)
            : FileManager::changeMode(path, mode, recursive, handler, &error);
  if (changed) return std::nullopt;
  if (topUnlisted)
    return scriptError(0, platform::format("%s: can't enumerate %@", name, path.string()));
  return error;
}

// ---- 14-15: accessibility trust, scripts

QNCatalogScriptError QNCatalogScript::makeProcessAXTrusted(const std::optional<URL>& item) {
  return itemOperation(
      kQNCatalogScriptOperationMakeProcessAXTrusted, item, kPrivilegedWhenAdmin | kAlwaysPrivileged,
      [](const fs::path& path) -> QNCatalogScriptError {
        const std::int32_t result = platform::AccessibilityTrust::makeProcessTrusted(path);
        if (result == platform::kAccessibilityErrorSuccess) return std::nullopt;
        return Error(kScriptAccessibilityErrorDomain, result);
      });
}

QNCatalogScriptError QNCatalogScript::executeAppleScript(const Value& source) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(kQNCatalogScriptOperationExecuteAppleScript, {{"arg1", source}});
      },
      [&]() -> QNCatalogScriptError {
        if (!source.isString()) return std::nullopt;
        std::shared_ptr<platform::Script> script = platform::Script::withSource(source.asString());
        if (!script) return std::nullopt;
        Value errorInfo;
        if (script->compile(&errorInfo)) script->executeAndReturnError(&errorInfo);
        if (!errorInfo.isDictionary()) return std::nullopt;
        return scriptError(errorInfo[std::string(platform::kScriptErrorNumberKey)].integerValue(),
                           errorInfo.description());
      },
      kScriptNeverPrivileged);
}

// ---- Executing a recorded step of 0-15

bool QNCatalogScript::executeFileOrProcessStep(std::int64_t operation, const QNCatalogScriptStep& s,
                                               QNCatalogScriptError* result) {
  using qncatalogscript::urlFromStep;
  const auto flag = [&](const char* key) { return s[Value(key)].boolValue(); };
  const auto int32 = [&](const char* key) {
    return static_cast<std::int32_t>(s[Value(key)].integerValue());
  };
  switch (operation) {
    case kQNCatalogScriptOperationWaitForQuit:
      *result = waitForQuitOfApplicationWithPID(int32("arg1"));
      return true;
    case kQNCatalogScriptOperationLaunchApplication:
      *result = launchApplicationAtURL(urlFromStep(s, kQNCatalogScriptStepURLKey));
      return true;
    case kQNCatalogScriptOperationRemove:
      *result = removeItemAtURL(urlFromStep(s, kQNCatalogScriptStepURLKey));
      return true;
    case kQNCatalogScriptOperationTrash:
      *result = trashItemAtURL(urlFromStep(s, kQNCatalogScriptStepURLKey));
      return true;
    case kQNCatalogScriptOperationMove:
      *result =
          moveItemFromURL(urlFromStep(s, kQNCatalogScriptStepFromURLKey),
                          urlFromStep(s, kQNCatalogScriptStepToURLKey), flag("arg1"), flag("arg2"));
      return true;
    case kQNCatalogScriptOperationCopy:
      *result =
          copyItemFromURL(urlFromStep(s, kQNCatalogScriptStepFromURLKey),
                          urlFromStep(s, kQNCatalogScriptStepToURLKey), flag("arg1"), flag("arg2"));
      return true;
    case kQNCatalogScriptOperationReplace:
      *result = replaceItemAtURL(urlFromStep(s, kQNCatalogScriptStepToURLKey),
                                 urlFromStep(s, kQNCatalogScriptStepFromURLKey), flag("arg1"));
      return true;
    case kQNCatalogScriptOperationTouch:
      *result = touchItemAtURL(urlFromStep(s, kQNCatalogScriptStepURLKey));
      return true;
    case kQNCatalogScriptOperationExecuteTool: {
      const Value arguments = s["arg2"];
      *result = executeTool(s["arg1"], arguments.isNull() ? Value() : arguments, s["arg3"]);
      return true;
    }
    case kQNCatalogScriptOperationSetPreferences:
      *result =
          setPreferencesForApplicationID(s["arg1"], s["arg2"], s["arg3"], s["arg4"], s["arg5"]);
      return true;
    case kQNCatalogScriptOperationSaveOwnerAndGroup:
      *result = saveOwnerAndGroupOfURL(urlFromStep(s, kQNCatalogScriptStepFromURLKey), s["arg1"]);
      return true;
    case kQNCatalogScriptOperationApplyOwnerAndGroup:
      *result = applyOwnerAndGroupOfURL(urlFromStep(s, kQNCatalogScriptStepToURLKey), flag("arg1"),
                                        s["arg2"]);
      return true;
    case kQNCatalogScriptOperationChangeOwnership:
      *result = changeOwnershipOfItem(urlFromStep(s, kQNCatalogScriptStepURLKey), int32("arg1"),
                                      int32("arg2"), flag("arg3"));
      return true;
    case kQNCatalogScriptOperationChangeMode:
      *result =
          changeModeOfItem(urlFromStep(s, kQNCatalogScriptStepURLKey),
                           static_cast<std::uint16_t>(s["arg1"].integerValue()), flag("arg2"));
      return true;
    case kQNCatalogScriptOperationMakeProcessAXTrusted:
      *result = makeProcessAXTrusted(urlFromStep(s, kQNCatalogScriptStepURLKey));
      return true;
    case kQNCatalogScriptOperationExecuteAppleScript:
      *result = executeAppleScript(s["arg1"]);
      return true;
    default:
      return false;
  }
}
