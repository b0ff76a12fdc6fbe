// Operations 0-15 of the catalog script: how each records itself, and what it
// does when the dispatch runs it in this process.
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalogItemName.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/host/AccessibilityTrust.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptErrors.h"
#include "platform/storage/ActingUser.h"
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

// The most file and process operations: privileged when the script asks for
// administrator rights, otherwise here first and privileged on failure.
constexpr unsigned kScriptFileOptions =
    QNCatalogScript::kPrivilegedWhenAdmin | QNCatalogScript::kRetryPrivileged;
// Neither flag is set. saveOwnerAndGroupOfURL depends on this, because its result is an entry in
// this object's own keyValueStorage_, not a change on disk.
constexpr unsigned kScriptNeverPrivileged = 0;

// Error domain of the accessibility service's answers.
constexpr char kScriptAccessibilityErrorDomain[] = "AXError";
// The launch service's "application not found" status.
constexpr std::int64_t kScriptApplicationNotFound = -10814;

// One limit for the whole process, shared by every script object. It is atomic because a setter
// may run on one thread while a wait starts on another.
std::atomic<double> gWaitForQuitTimeLimit{QNCatalogScript::kDefaultWaitForQuitTimeLimit};

// Goes through the unsigned 32-bit type first so that a negative id is not sign-extended: -2 is
// recorded as 4294967294, not as 18446744073709551614.
Value uidValue(std::int32_t id) {
  return Value(static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)));
}

// "/proc/self/fd/<n>" at the start of `text` (alone or followed by "/"): the
// descriptor the privileged tool holds it through; -1 otherwise.
int heldDescriptorOf(std::string_view text) {
  // For "/proc/self/fd/7/a/b" the prefix is dropped, the first "/" in "7/a/b" is at index 1, and
  // the digits before it give 7. With no further "/" the find returns npos, which the min turns
  // into the length of the text.
  constexpr std::string_view kHeld = "/proc/self/fd/";
  if (text.substr(0, kHeld.size()) != kHeld) return -1;
  text.remove_prefix(kHeld.size());
  const std::size_t end = std::min(text.find('/'), text.size());
  int fd = -1;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + end, fd);
  // The whole component must be a number: "7x" stops at the "x" and an empty component does not
  // parse, so both give -1. from_chars accepts a minus sign, so "-3" would come back as -3;
  // callers therefore test for >= 0, not for a difference from -1.
  return ec == std::errc() && at == text.data() + end ? fd : -1;
}

// Runs the tool the privileged tool holds open at `tool` (executed from that
// descriptor, never looked up again), with the clean environment and
// /dev/null as input. The held folders its arguments reach items through
// stay open in it, and nothing else does. On a thread acting for a user
// (ActingUser.h) the tool runs as that user, with the user's groups.
std::optional<platform::TaskTermination> runHeldTool(int tool,
                                                     const std::vector<std::string>& arguments,
                                                     Error* error) {
  // Descriptors the tool must still have open after the exec. The same one may be listed twice,
  // which is harmless because it only has its close-on-exec flag cleared twice.
  std::vector<int> inherited;
  std::vector<std::string> argvStorage{"/proc/self/fd/" + std::to_string(tool)};
  for (const std::string& argument : arguments) {
    argvStorage.push_back(argument);
    // An option such as "--target=/proc/self/fd/9/x" is examined from behind its first "=", while
    // an argument that does not start with "-" is examined whole. front() is reached only when an
    // "=" was found, so the argument cannot be empty there.
    const std::size_t equals = argument.find('=');
    const int held = heldDescriptorOf(equals == std::string::npos || argument.front() != '-'
                                          ? std::string_view(argument)
                                          : std::string_view(argument).substr(equals + 1));
    if (held >= 0) inherited.push_back(held);
  }
  std::vector<std::string> environment = platform::Task::cleanEnvironment();
  // The pointers are taken only once argvStorage and environment are complete: a later push_back
  // could move the strings and leave the pointers dangling. Both vectors must stay alive and
  // unchanged until the child has called exec, and both pointer lists need the closing null that
  // exec expects.
  std::vector<char*> argv, envp;
  for (std::string& a : argvStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The credentials are looked up and the groups copied before the fork, because copying a vector
  // allocates memory and the child may not do that.
  const platform::UserCredentials* user = platform::ScopedActingUser::current();
  const std::vector<gid_t> groups = user ? user->groups : std::vector<gid_t>{};
  // Opened in the parent so that a failure can be returned as a proper error; the child has only
  // its exit status to report with.
  const platform::UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.isValid()) {
    *error = platform::posixFileError(errno, "/dev/null");
    return std::nullopt;
  }
  // Between fork and exec only system calls: other threads may hold locks.
  const pid_t pid = ::fork();
  // The order in the child matters. close_range first marks everything above standard error as
  // close-on-exec, and only then is the mark removed from the tool and the held folders. The other
  // way round, the tool would lose the very descriptors its arguments name.
  if (pid == 0) {
    ::dup2(input.get(), STDIN_FILENO);
    ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    // A script's interpreter reads the program through /dev/fd/<tool>.
    ::fcntl(tool, F_SETFD, 0);
    for (int fd : inherited) ::fcntl(fd, F_SETFD, 0);
    // Groups go first and the user id last, because a process that has given up root may no longer
    // change its groups. These are raw system calls since the C library's versions try to
    // coordinate with other threads, which do not exist in a forked child. If one of them fails,
    // the child exits rather than run the tool with the wrong identity.
    if (user && (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0 ||
                 ::syscall(SYS_setresgid, user->gid, user->gid, user->gid) != 0 ||
                 ::syscall(SYS_setresuid, user->uid, user->uid, user->uid) != 0)) {
      ::_exit(127);
    }
    ::syscall(SYS_execveat, tool, "", argv.data(), envp.data(), AT_EMPTY_PATH);
    ::_exit(127);
  }
  // The fork itself failed, so there is no child to wait for.
  if (pid < 0) {
    *error = platform::posixFileError(errno, argvStorage.front());
    return std::nullopt;
  }
  // A child that could not change identity or could not exec ends with status 127. This is not
  // reported through `error`: executeTool sees it as an ordinary non-zero exit of the tool.
  return platform::Task::waitUntilExit(pid);
}

// Text for error messages only. Arguments that are not an array print as "(null)"; executeTool
// runs the tool with an empty list in that case.
std::string argumentsText(const Value& arguments) {
  return arguments.isArray() ? arguments.description() : std::string("(null)");
}

}  // namespace

namespace qncatalogscript {

// Builds the dictionary that stands for one operation in the script. The keys used by each caller
// must match the fields executeFileOrProcessStep reads back for the same operation.
QNCatalogScriptStep step(std::int64_t operation,
                         std::initializer_list<std::pair<const char*, Value>> entries) {
  QNCatalogScriptStep record =
      Value::dictionary({{kQNCatalogScriptStepOperationKey, Value(operation)}});
  for (const auto& [key, value] : entries) {
    // A none value leaves its key out of the record altogether, while an explicit null is kept.
    // executeTool relies on the difference to keep its "arg2" present.
    if (!value.isNone()) record.set(Value(key), value);
  }
  return record;
}

// No URL gives a none value, so step() drops the key and urlFromStep later gives back no URL. A
// missing URL thus survives recording and becomes an error only when the operation is performed.
Value urlValue(const std::optional<URL>& url) {
  return url ? Value(url->absoluteString()) : Value();
}

// A missing key, a value that is not a string and a string that does not parse as a URL all end as
// no URL.
std::optional<URL> urlFromStep(const Value& step, const char* key) {
  const Value text = step[Value(key)];
  return text.isString() ? URL::fromString(text.asString()) : std::nullopt;
}

// The common gate in front of the disk operations: no URL, a URL that is not a file URL and an
// empty path are all refused alike. Callers that dereference the result directly rely on this
// check having passed earlier for the same URL.
std::optional<fs::path> filePath(const std::optional<URL>& url) {
  if (!url || !url->isFileURL()) return std::nullopt;
  const std::string path = url->path();
  if (path.empty()) return std::nullopt;
  return fs::path(path);
}

// Code 0 is used by the callers here for failures that have no number of their own, such as a
// timeout or an unknown save identifier. A tool's exit status or a script's error number is passed
// as the code instead.
Error scriptError(std::int64_t code, const std::string& description) {
  return Error(kQNCatalogScriptErrorDomain, code,
               Value::dictionary({{std::string(platform::kLocalizedDescriptionKey), description}}));
}

// EINVAL with an empty path, since there is no path to name.
Error missingURLError() { return platform::posixFileError(EINVAL, {}); }

// Only a POSIX EFBIG is reworded; other errors pass through untouched. Domain and code stay the
// same, so code that tests for EFBIG still works, while the description now gives the limit and
// the path is that of the source.
Error copyLimitError(const Error& error, const fs::path& from, std::uint64_t limit) {
  if (error.domain() != platform::kPOSIXErrorDomain || error.code() != EFBIG) return error;
  const std::string text =
      platform::format("Refused to copy the item: it holds more than the %@ bytes a copy may write",
                       std::to_string(limit));
  return Error(std::string(platform::kPOSIXErrorDomain), EFBIG,
               Value::dictionary({{Value(platform::kLocalizedDescriptionKey), Value(text)},
                                  {Value(platform::kFilePathErrorKey), Value(from.string())}}));
}

}  // namespace qncatalogscript

using qncatalogscript::copyLimitError;
using qncatalogscript::filePath;
using qncatalogscript::missingURLError;
using qncatalogscript::scriptError;
using qncatalogscript::step;
using qncatalogscript::urlValue;

// The frame shared by the operations that take a single URL. The first block only describes the
// step; the second checks the URL and hands `perform` a usable path. Both capture by reference, so
// they are valid only for the duration of this call.
QNCatalogScriptError QNCatalogScript::itemOperation(
    std::int64_t operation, const std::optional<URL>& item, unsigned options,
    const std::function<QNCatalogScriptError(const fs::path& path)>& perform) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        return step(operation, {{kQNCatalogScriptStepURLKey, urlValue(item)}});
      },
      [&]() -> QNCatalogScriptError {
        const std::optional<fs::path> path = filePath(item);
        // Checked in the executing block, not before the dispatch, so a record can be built even
        // when the URL is missing.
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
        // Read once, so that the wait and the error message use the same number even if the limit
        // is changed meanwhile.
        const double limit = waitForQuitTimeLimit();
        // Only a timeout is a failure. Any other result of the wait counts as the process being
        // gone.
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
  // Zero, negative values and NaN all fail the comparison and select the default, so a wait cannot
  // be given a limit that is not positive.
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
        // The launch answers only with success or failure, so whatever the cause, the error
        // carries this one status together with the path.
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
  // The path argument is ignored because performTrash needs the URL for its fallback.
  // Dereferencing `item` is sound here: itemOperation calls this block only after filePath(item)
  // has succeeded.
  return itemOperation(kQNCatalogScriptOperationTrash, item, kScriptFileOptions,
                       [&](const fs::path&) { return performTrash(*item); });
}

// Tries the system trash first, then falls back to finding the trash folder, choosing a name in it
// and moving the item there. The caller must already have checked that the URL has a file path.
QNCatalogScriptError QNCatalogScript::performTrash(const URL& item) {
  Error first;
  if (platform::Trash::trashItemAtPath(*filePath(item), &first)) return std::nullopt;
  // The privileged tool moves nothing by a trash path it did not check:
  // the trash of the item's volume, held and verified, was the only place.
  if (isPriviledged_) return first;
  bool volumeHasTrash = false;
  const std::optional<URL> trash = trashPathForURL(item, &volumeHasTrash);
  // Without a trash folder to fall back on, the first error is the useful one, as it says why the
  // trash refused the item.
  if (!trash) return first;
  Error naming;
  const std::optional<URL> target = _smartArchiveNameItem(item, *trash, &naming);
  if (!target) return naming;
  // This is a full operation that passes through the dispatch with its own options, not a direct
  // call of performMove. With `adapt` set, the item takes the owner of the trash folder it moves
  // into.
  return moveItemFromURL(item, *target, true, false);
}

// ---- 4-6: move, copy, replace

QNCatalogScriptError QNCatalogScript::moveItemFromURL(const std::optional<URL>& from,
                                                      const std::optional<URL>& to, bool adapt,
                                                      bool atomic) {
  return transferItem(kQNCatalogScriptOperationMove, from, to, adapt, atomic);
}

// Move and copy share one record layout, with `adapt` as "arg1" and `atomic` as "arg2". The atomic
// flag is recorded for both, but only a copy acts on it.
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
        // Both paths are checked before anything is touched, so a step with one bad URL changes
        // nothing.
        if (!source || !destination) return missingURLError();
        return operation == kQNCatalogScriptOperationMove
                   ? performMove(*source, *destination, adapt)
                   : performCopy(*source, *destination, adapt, atomic);
      },
      kScriptFileOptions);
}

// Gives `item` and everything in it the owner and group of the folder that holds `destination`.
// For the destination "/opt/a/b" they are read from "/opt/a", so "b" need not exist yet.
QNCatalogScriptError QNCatalogScript::adaptOwnership(const fs::path& item,
                                                     const fs::path& destination) {
  uid_t owner = 0;
  gid_t group = 0;
  if (QNCatalogScriptError error = readOwnershipOfItem(
          URL::fileURLWithPath(destination.parent_path().string()), &owner, &group)) {
    return error;
  }
  // The ids pass through a signed type and changeOwnershipOfItem casts them back, which keeps the
  // bits: 4294967294 travels as -2 and becomes 4294967294 again. The change is a dispatched
  // operation of its own, with its own privileged retry.
  return changeOwnershipOfItem(URL::fileURLWithPath(item.string()),
                               static_cast<std::int32_t>(owner), static_cast<std::int32_t>(group),
                               true);
}

QNCatalogScriptError QNCatalogScript::performMove(const fs::path& from, const fs::path& to,
                                                  bool adapt) {
  if (adapt) {
    // The owner is changed at the old place, before the move. If that is refused, the function
    // stops here with the item still where it was.
    if (QNCatalogScriptError error = adaptOwnership(from, to)) return error;
  }
  Error error;
  // The copy limit applies to a move as well, and copyLimitError then puts the limit into the
  // message.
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
  Error error;
  // `copy` is the path actually written. It is the destination itself, or for an atomic copy a
  // neighbour in the same folder whose name is built from "._A_" and the final name. Staying in
  // that folder lets the last step be a rename, so a half-written item does not show under the
  // final name.
  fs::path copy = to;
  if (atomic) {
    const std::optional<std::string> name =
        QNCatalogItemName::build({"._A_", to.filename().string()}, &error);
    // The name could not be built. Nothing has been written yet, so there is nothing to clean up.
    if (!name) return error;
    copy = to.parent_path() / *name;
  }
  if (!FileManager::copyItemAtPath(from, copy, &error, copyByteLimit_)) {
    // Removes what was written under the temporary name. The outcome of the removal is ignored on
    // purpose of the result: the caller needs the error of the copy.
    if (atomic) FileManager::removeItemAtPath(copy, nullptr);
    return copyLimitError(error, from, copyByteLimit_);
  }
  // Done before the final move, so that an atomic copy already has its new owner when it appears
  // under its final name. The parent folder of `to` is the reference whether or not the copy has a
  // temporary name.
  if (adapt) {
    if (QNCatalogScriptError adaptError = adaptOwnership(copy, to)) return adaptError;
  }
  if (!atomic) return std::nullopt;
  // Puts the finished copy in place. The byte limit was already applied while the copy was being
  // written.
  if (!FileManager::moveItemAtPath(copy, to, &error)) return error;
  return std::nullopt;
}

QNCatalogScriptError QNCatalogScript::replaceItemAtURL(const std::optional<URL>& item,
                                                       const std::optional<URL>& newItem,
                                                       bool adapt) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        // The item being replaced is recorded as the "to" URL and the new one as the "from" URL.
        // executeFileOrProcessStep passes them back in that order, so swapping the keys here alone
        // would replace the wrong item.
        return step(kQNCatalogScriptOperationReplace,
                    {{kQNCatalogScriptStepToURLKey, urlValue(item)},
                     {kQNCatalogScriptStepFromURLKey, urlValue(newItem)},
                     {"arg1", Value(adapt)}});
      },
      [&]() -> QNCatalogScriptError {
        // performReplace dereferences both URLs and the path of the first, so both must be checked
        // here.
        if (!filePath(item) || !filePath(newItem)) return missingURLError();
        return performReplace(*item, *newItem);
      },
      kScriptFileOptions);
}

// Three dispatched operations in a fixed order: the old item is renamed within its folder, the new
// one is copied to the freed path, and only then does the old one go to the trash. Until the copy
// has succeeded, the old item still exists under its other name and can be put back.
QNCatalogScriptError QNCatalogScript::performReplace(const URL& item, const URL& newItem) {
  const fs::path itemPath = *filePath(item);
  Error naming;
  const std::optional<URL> aside =
      _smartArchiveNameItem(item, URL::fileURLWithPath(itemPath.parent_path().string()), &naming);
  if (!aside) return naming;
  // Moved without adapting ownership, so the old item keeps its owner in case it has to return. If
  // this move fails, the new item has not been copied and the error is returned at once.
  if (QNCatalogScriptError error = moveItemFromURL(item, *aside, false, false)) return error;
  // The copy always adapts ownership, whatever the step's own flag says.
  QNCatalogScriptError copyError = copyItemFromURL(newItem, item, true, false);
  // The new item is in place by now; an error from trashing the old one becomes the result of the
  // whole step.
  if (!copyError) return trashItemAtURL(*aside);
  // Undoes the replacement: whatever the failed copy left at the path must go before the old item
  // can move back. The results of both calls are ignored, because the caller should learn why the
  // copy failed.
  trashItemAtURL(item);
  moveItemFromURL(*aside, item, false, false);
  return copyError;
}

// ---- 7-9: touch, tools, preferences

QNCatalogScriptError QNCatalogScript::touchItemAtURL(const std::optional<URL>& item) {
  return itemOperation(kQNCatalogScriptOperationTouch, item, kScriptFileOptions,
                       [](const fs::path& path) -> QNCatalogScriptError {
                         // Taken once, so the access and modification times come out identical.
                         const platform::Date now{platform::Clock::now()};
                         Error error;
                         // Creation is tried only when nothing exists at the path, so the contents
                         // of an existing file are kept. A newly created file goes on to have its
                         // times set as well.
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
  // The options at the end do not include kRetryPrivileged: a tool may have done part of its work
  // before failing, so a failure here does not ask for a second, privileged run.
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        // No arguments are stored as an explicit null, because step() would drop a none value.
        // executeFileOrProcessStep turns the null back into none, so a replayed step sees the same
        // call.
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
            // An argument that is not a string is passed as its printed description, so the list
            // keeps its length and order.
            list.push_back(argument.isString() ? argument.asString() : argument.description());
          }
        }
        Error error;
        const int held = heldDescriptorOf(tool);
        // The sizeof counts the closing zero, so subtracting 1 gives 14, the index of the first
        // digit. "/proc/self/fd/7" has no "/" from there on and is the tool itself, run from
        // descriptor 7. "/proc/self/fd/7/bin/x" has one, so it is a path below a held folder and
        // goes to Task::run.
        const std::optional<platform::TaskTermination> ended =
            held >= 0 && tool.find('/', sizeof "/proc/self/fd/" - 1) == std::string::npos
                ? runHeldTool(held, list, &error)
                : platform::Task::run(tool, list, &error);
        // No termination means the tool could not be started or followed; what it did after
        // starting is judged below.
        if (!ended) return error;
        // Checked before the status, because a tool killed by a signal has no exit code of its own
        // to report.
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
        // Anything that is not a string becomes an empty string, which is how an absent user, host
        // or application is handed on.
        const auto text = [](const Value& v) {
          return v.isString() ? v.asString() : std::string();
        };
        // The key is the one part that must be a string; otherwise text() would turn it into an
        // empty key and the value would be stored under that.
        const bool set = key.isString() &&
                         platform::UserHostPreferences::setValue(
                             text(key), value, text(applicationID), text(userName), text(hostName));
        // Success needs both the change and the synchronization. If the value could not be set,
        // the synchronization is skipped and the same error is returned.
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
  // Reads directly, without the dispatch, so it is not recorded as a step. Either output pointer
  // may be null, and both targets are left untouched on failure.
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
  // Follows the same rules as readOwnershipOfItem: a null `mode` is allowed, and nothing is
  // written unless the attributes could be read.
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
        // applyOwnerAndGroupOfURL looks the pair up under the same identifier, so the save must
        // have been executed before the matching apply step.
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
        // The lookup comes before the item is touched: an identifier that was never saved fails
        // here with code 0 and changes nothing.
        const auto saved = savedOwner(keyValueStorage_, saveIdentifier);
        if (!saved) return scriptError(0, "saveID doesn't exist");
        // Hands over to a dispatched operation, which also checks the URL; a missing one is
        // therefore reported only after the identifier has been found.
        return changeOwnershipOfItem(item, saved->first, saved->second, recursive);
      },
      kScriptFileOptions);
}

QNCatalogScriptError QNCatalogScript::changeOwnershipOfItem(const std::optional<URL>& item,
                                                            std::int32_t userID,
                                                            std::int32_t groupID, bool recursive) {
  return _recordOrExecuteWithRecordingBlock(
      [&] {
        // uidValue keeps the recorded ids non-negative: a user id of -1 is written as 4294967295.
        return step(kQNCatalogScriptOperationChangeOwnership,
                    {{kQNCatalogScriptStepURLKey, urlValue(item)},
                     {"arg1", uidValue(userID)},
                     {"arg2", uidValue(groupID)},
                     {"arg3", Value(recursive)}});
      },
      [&]() -> QNCatalogScriptError {
        if (!filePath(item)) return missingURLError();
        // The casts restore the same 32 bits that uidValue records. The last argument is a mode,
        // which is ignored because the flag before the ids selects an ownership change.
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
        // With the owner flag false, the two zeros are only fillers and do not mean root;
        // performRecursiveChange drops them and passes on the mode.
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
  // Turns the flag and ids into an optional pair, whose presence tells changeItem which kind of
  // change to make. No expected identity is given here, so the null is simply handed on.
  return qncatalogscript::changeItem(
      *filePath(item), recursive, owner ? std::optional(std::pair{userID, groupID}) : std::nullopt,
      mode, nullptr);
}

namespace qncatalogscript {

// Changes ownership when `owner` holds a pair, and the mode otherwise; in the first case `mode` is
// not used. `expected` is passed to the file manager unchanged.
QNCatalogScriptError changeItem(const fs::path& path, bool recursive,
                                std::optional<std::pair<uid_t, gid_t>> owner, std::uint16_t mode,
                                const platform::FileIdentity* expected) {
  const char* name = owner ? "chown" : "chmod";
  bool topUnlisted = false;
  // Called for items the walk could not list. Trouble with the top item is only remembered, to
  // choose the error below; trouble deeper down is logged and the walk goes on.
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
      owner ? FileManager::changeOwner(path, owner->first, owner->second, recursive, handler,
                                       &error, expected)
            : FileManager::changeMode(path, mode, recursive, handler, &error, expected);
  if (changed) return std::nullopt;
  // Looked at only after a failure. When the top item itself could not be listed, this message
  // replaces the file manager's error.
  if (topUnlisted)
    return scriptError(0, platform::format("%s: can't enumerate %@", name, path.string()));
  return error;
}

}  // namespace qncatalogscript

// ---- 14-15: accessibility trust, scripts

QNCatalogScriptError QNCatalogScript::makeProcessAXTrusted(const std::optional<URL>& item) {
  return itemOperation(
      kQNCatalogScriptOperationMakeProcessAXTrusted, item, kPrivilegedWhenAdmin | kAlwaysPrivileged,
      [](const fs::path& path) -> QNCatalogScriptError {
        // The service answers with a status number, not an Error, so a failure is wrapped here
        // with that number as the code in the service's own domain.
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
        // A source that is not a string, or from which no script can be made, leaves nothing to
        // run, and the step ends without an error.
        if (!source.isString()) return std::nullopt;
        std::shared_ptr<platform::Script> script = platform::Script::withSource(source.asString());
        if (!script) return std::nullopt;
        Value errorInfo;
        // The script runs only if it compiled. Both calls report into the same errorInfo, so one
        // check afterwards covers either failure.
        if (script->compile(&errorInfo)) script->executeAndReturnError(&errorInfo);
        // Whether errorInfo has become a dictionary decides the outcome; the return value of the
        // execution is not consulted.
        if (!errorInfo.isDictionary()) return std::nullopt;
        return scriptError(errorInfo[std::string(platform::kScriptErrorNumberKey)].integerValue(),
                           errorInfo.description());
      },
      kScriptNeverPrivileged);
}

// ---- Executing a recorded step of 0-15

bool QNCatalogScript::executeFileOrProcessStep(const QNCatalogScriptStepValues& v,
                                               QNCatalogScriptError* result) {
  // Replays a step by calling the same public method that records it, so it passes through the
  // dispatch again. The numbered fields follow the "argN" keys of the step() calls: a mode change
  // reads its recursive flag from flag2, an ownership change from flag3. A change to one side
  // needs the same change on the other.
  switch (v.operation) {
    case kQNCatalogScriptOperationWaitForQuit:
      *result = waitForQuitOfApplicationWithPID(v.int1);
      return true;
    case kQNCatalogScriptOperationLaunchApplication:
      *result = launchApplicationAtURL(v.url);
      return true;
    case kQNCatalogScriptOperationRemove:
      *result = removeItemAtURL(v.url);
      return true;
    case kQNCatalogScriptOperationTrash:
      *result = trashItemAtURL(v.url);
      return true;
    case kQNCatalogScriptOperationMove:
      *result = moveItemFromURL(v.fromURL, v.toURL, v.flag1, v.flag2);
      return true;
    case kQNCatalogScriptOperationCopy:
      *result = copyItemFromURL(v.fromURL, v.toURL, v.flag1, v.flag2);
      return true;
    // The URLs are given in the order "to", "from", because the item being replaced is recorded as
    // the destination.
    case kQNCatalogScriptOperationReplace:
      *result = replaceItemAtURL(v.toURL, v.fromURL, v.flag1);
      return true;
    case kQNCatalogScriptOperationTouch:
      *result = touchItemAtURL(v.url);
      return true;
    // Turns the null recorded for absent arguments back into none, the reverse of what executeTool
    // does when it records.
    case kQNCatalogScriptOperationExecuteTool:
      *result = executeTool(v.arg1, v.arg2.isNull() ? Value() : v.arg2, v.arg3);
      return true;
    case kQNCatalogScriptOperationSetPreferences:
      *result = setPreferencesForApplicationID(v.arg1, v.arg2, v.arg3, v.arg4, v.arg5);
      return true;
    case kQNCatalogScriptOperationSaveOwnerAndGroup:
      *result = saveOwnerAndGroupOfURL(v.fromURL, v.arg1);
      return true;
    // Here "arg1" is the recursive flag and "arg2" the save identifier, whereas the save step
    // keeps its identifier in "arg1".
    case kQNCatalogScriptOperationApplyOwnerAndGroup:
      *result = applyOwnerAndGroupOfURL(v.toURL, v.flag1, v.arg2);
      return true;
    case kQNCatalogScriptOperationChangeOwnership:
      *result = changeOwnershipOfItem(v.url, v.int1, v.int2, v.flag3);
      return true;
    case kQNCatalogScriptOperationChangeMode:
      *result = changeModeOfItem(v.url, v.mode, v.flag2);
      return true;
    case kQNCatalogScriptOperationMakeProcessAXTrusted:
      *result = makeProcessAXTrusted(v.url);
      return true;
    case kQNCatalogScriptOperationExecuteAppleScript:
      *result = executeAppleScript(v.arg1);
      return true;
    // Not one of these operations: `result` is left untouched, and false tells the caller that the
    // step was not handled. True means only that it was, with success or failure in `result`.
    default:
      return false;
  }
}
