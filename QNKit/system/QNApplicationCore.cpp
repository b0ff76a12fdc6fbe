/*
 * Keeps records of running processes, tells observers when applications launch, quit or come to
 * the front, and offers look-ups and process control on top of those records. Workspace
 * notifications and application events both end in _applicationChanged, which fills or reads the
 * caches, updates the quit list, notifies observers and then compares the front application with
 * the last one reported. Records are cached by pid and by lower-cased bundle identifier, and a
 * quit drops them once observers have been told. A short-lived quit list hides processes that were
 * asked to end but still exist. This state has no lock and belongs to the main thread, and an
 * instance must be owned by a shared_ptr before start() runs.
 */
#include "QNKit/system/QNApplicationCore.h"

#include <csignal>
#include <filesystem>
#include <utility>

#include "QNKit/NSCategories/NSValue_PSN.h"
#include "QNKit/RuleChecker/QNRuleCheckerVersionFunction.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Format.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StringsFile.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Application.h"

using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::ProcessSerialNumber;
using platform::ProcessWorld;
using platform::Value;

// Records carry these keys next to the raw ones from the host, such as "CFBundleName" and "pid".
// Code that fills a record has to copy the raw values over, because the look-ups and control
// methods below read mostly these.
const char kQNApplicationCoreApplicationBundleIdentifierKey[] = "NSApplicationBundleIdentifier";
const char kQNApplicationCoreApplicationNameKey[] = "NSApplicationName";
const char kQNApplicationCoreApplicationPathKey[] = "NSApplicationPath";
const char kQNApplicationCoreApplicationProcessIdentifierKey[] = "NSApplicationProcessIdentifier";
const char kQNApplicationCoreApplicationPSNHighKey[] = "NSApplicationProcessSerialNumberHigh";
const char kQNApplicationCoreApplicationPSNLowKey[] = "NSApplicationProcessSerialNumberLow";
const char kQNApplicationCoreApplicationQuitDateKey[] = "QuitDate";
// Stands in front of an executable or application name when a process has no bundle identifier, so
// a program at /usr/bin/foo becomes "AppName.foo". Look-ups recognise the prefix and search by
// name instead.
const char kQNApplicationCoreAppNamePrefix[] = "AppName.";
const char kQNApplicationCoreEventApplicationLaunched[] = "ApplicationLaunched";
const char kQNApplicationCoreEventApplicationQuit[] = "ApplicationQuit";
const char kQNApplicationCoreEventFrontApplicationChanged[] = "FrontApplicationChanged";

namespace {

constexpr double kQuitListLifetime = 5.0;
// Longer than the lifetime on purpose: pruning drops entries older than 5 s, so when the timer
// fires at 6 s the newest entry is already past the limit and no second timer is needed.
constexpr double kQuitListPruneDelay = 6.0;
// Code-signing statuses: no code at the path; code without a signature.

std::string lastPathComponent(const std::string& path) {
  std::filesystem::path p(path);
  // A trailing slash leaves the last component empty, so "/Applications/Foo.app/" is first cut to
  // "/Applications/Foo.app" and then yields "Foo.app".
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return p.filename().string();
}

// Strips the last extension only: "My.Tool.app" becomes "My.Tool".
std::string withoutExtension(const std::string& name) {
  return std::filesystem::path(name).stem().string();
}

Value numberOfPid(std::int32_t pid) { return Value(static_cast<std::int64_t>(pid)); }

platform::Date now() { return platform::Date{platform::Clock::now()}; }

// An entry aged exactly 5 s still counts, which matches the strict comparison in
// _pruneApplicationQuit. Entries between 5 s and the next prune may still be in the list but are
// ignored through this test.
bool isFresh(const Value& entry) {
  const Value date = entry[kQNApplicationCoreApplicationQuitDateKey];
  if (!date.isDate()) return false;
  return platform::Clock::now() - date.asDate().timeIntervalSinceReferenceDate <= kQuitListLifetime;
}

}  // namespace

// ---- Making and ending ----

std::shared_ptr<QNApplicationCore> QNApplicationCore::sharedCore() {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // Tests start each case on a fresh host; the shared core forgets it too.
  static platform::NoDestructor<platform::SharedInstanceSlot<QNApplicationCore>> slot;
  return slot->get([] { return create(); });
}

// Construction and start() are separate steps because start() calls shared_from_this(), which
// works only once a shared_ptr owns the object.
std::shared_ptr<QNApplicationCore> QNApplicationCore::create() {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  auto core = std::make_shared<QNApplicationCore>(Private{});
  core->start();
  return core;
}

void QNApplicationCore::start() {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // The callbacks hold a weak reference. A strong one would let the registrations keep the core
  // alive, and the destructor that removes them would never run.
  std::weak_ptr<QNApplicationCore> weak =
      std::static_pointer_cast<QNApplicationCore>(shared_from_this());
  auto intake = [weak](const platform::Notification& n) {
    if (auto core = weak.lock()) core->_applicationChanged(&n);
  };
  auto& workspace = platform::NotificationCenter::workspaceCenter();
  for (const char* name : {platform::kWorkspaceDidLaunchApplicationNotification,
                           platform::kWorkspaceDidTerminateApplicationNotification,
                           platform::kWorkspaceDidWakeNotification}) {
    // The center is stored with its token because the destructor has to give each token back to
    // the center that issued it, and two centers are in use.
    registrations_.emplace_back(&workspace, workspace.addObserver(name, nullptr, intake, this));
  }
  // The application's own notifications, from the application object only.
  auto& local = platform::NotificationCenter::defaultCenter();
  const std::shared_ptr<platform::Application> application =
      platform::Application::sharedApplication();
  for (const char* name : {platform::kApplicationDidBecomeActiveNotification,
                           platform::kApplicationDidResignActiveNotification,
                           platform::kApplicationDidHideNotification}) {
    registrations_.emplace_back(&local, local.addObserver(name, application.get(), intake, this));
  }
  using platform::kEventClassApplication;
  // These events overlap with the workspace notifications above. _applicationChanged copes with
  // hearing of the same launch or quit twice by looking at the pid cache first.
  appSwitchEventHandler_ = platform::ApplicationEventTarget::installHandler(
      {{kEventClassApplication, platform::kEventAppFrontSwitched},
       {kEventClassApplication, platform::kEventAppLaunched},
       {kEventClassApplication, platform::kEventAppTerminated}},
      [weak](const platform::ApplicationEvent& event) {
        auto core = weak.lock();
        // The pointer is null once the core is gone; HandleApplicationEvent accepts that. The
        // local shared_ptr keeps the core alive for the length of the call.
        return HandleApplicationEvent(event, core.get());
      });
  // Processes running now are known, so they are never reported as launched.
  runningProcessesOnlyDockedApps(false, nullptr);
}

QNApplicationCore::~QNApplicationCore() {
  // By now weak.lock() fails in the callbacks, so one that still arrives does nothing. What
  // remains is to withdraw the timer, the event handler and the notification registrations.
  if (applicationQuitsPruneTimer_) applicationQuitsPruneTimer_->invalidate();
  if (appSwitchEventHandler_ != 0)
    platform::ApplicationEventTarget::removeHandler(appSwitchEventHandler_);
  for (auto& [center, token] : registrations_) center->removeObserver(token);
}

std::string QNApplicationCore::description() const {
  return platform::format("<QNApplicationCore: %lu cached processes>",
                          static_cast<unsigned long>(cachedApplicationInfoByPID_.size()));
}

// ---- Observers ----

void QNApplicationCore::addObserver(const std::shared_ptr<QNApplicationCoreObserver>& listener) {
  // Listeners are held weakly, so the caller has to keep them alive. Null is ignored, and adding
  // the same listener again has no effect, so it is told once per event.
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!listener) return;
  for (const auto& box : appEventObservers_)
    if (box.lock() == listener) return;
  appEventObservers_.push_back(listener);
}

void QNApplicationCore::removeObserver(const std::shared_ptr<QNApplicationCoreObserver>& listener) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // Compares ownership instead of locking each box: two pointers match when neither orders before
  // the other. A null listener removes nothing, as even an expired box still refers to its old
  // owner.
  std::erase_if(appEventObservers_, [&](const std::weak_ptr<QNApplicationCoreObserver>& box) {
    return !box.owner_before(listener) && !listener.owner_before(box);
  });
}

void QNApplicationCore::notifyObserversWithEvent(const std::string* eventName,
                                                 const Value& processInfo) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (eventName == nullptr) return;
  // Holds the core alive until the end, even if a listener gives up the last outside reference
  // while it is being told.
  auto self = std::static_pointer_cast<QNApplicationCore>(shared_from_this());
  // A copy, so listeners may register or unregister while being told.
  const auto boxes = appEventObservers_;
  for (const auto& box : boxes) {
    if (auto listener = box.lock()) listener->applicationCore(self, *eventName, processInfo);
  }
  // Clean-up after a quit comes after the listeners have run, so during their callback they can
  // still look the process up in the caches.
  if (*eventName != kQNApplicationCoreEventApplicationQuit || !processInfo) return;
  std::int32_t pid = 0;
  if (!pidFromProcessInfoDictionary(processInfo, &pid)) return;
  const Value cached = cachedProcessInfoForPIDNumber(numberOfPid(pid));
  // Read before the erase below, because the key for the identifier cache is derived from this
  // record.
  const Value identifier = cached[kQNApplicationCoreApplicationBundleIdentifierKey];
  if (!identifier.isString()) return;
  cachedApplicationInfoByPID_.erase(numberOfPid(pid));
  cachedApplicationInfoByBundleIdentifier_.erase(
      Value(platform::asciiLowercase(identifier.asString())));
}

// ---- Records ----

Value QNApplicationCore::recordFromPSN(ProcessSerialNumber psn) {
  // A cached record is returned as it stands, so the host is asked for process information only on
  // a miss. The pid is looked up first because the cache is keyed by it, and a process that has
  // gone yields an empty Value.
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  const auto pid = ProcessWorld::processIdentifierForProcess(psn);
  if (!pid) return Value();
  if (auto it = cachedApplicationInfoByPID_.find(numberOfPid(*pid));
      it != cachedApplicationInfoByPID_.end())
    return it->second;
  Value record = ProcessWorld::processInformation(psn);
  if (!record.isDictionary()) return Value();
  const Value identifier = record["CFBundleIdentifier"];
  const Value executable = record["CFBundleExecutable"];
  const Value name = record["CFBundleName"];
  // Picks the identifier in falling order of quality: the bundle's own, then the executable's file
  // name, then the process name. With no bundle identifier and the executable "/opt/x/Foo" the
  // result is "AppName.Foo". If all three are missing, the key stays unset.
  if (identifier.isString()) {
    record.set(kQNApplicationCoreApplicationBundleIdentifierKey, identifier);
  } else if (executable.isString()) {
    record.set(kQNApplicationCoreApplicationBundleIdentifierKey,
               platform::format("%@%@", kQNApplicationCoreAppNamePrefix,
                                lastPathComponent(executable.asString())));
  } else if (name.isString()) {
    record.set(kQNApplicationCoreApplicationBundleIdentifierKey,
               platform::format("%@%@", kQNApplicationCoreAppNamePrefix, name.asString()));
  }
  if (name) record.set(kQNApplicationCoreApplicationNameKey, name);
  if (const Value path = record["BundlePath"])
    record.set(kQNApplicationCoreApplicationPathKey, path);
  if (const Value pidValue = record["pid"])
    record.set(kQNApplicationCoreApplicationProcessIdentifierKey,
               static_cast<std::int32_t>(pidValue.integerValue()));
  // Both halves of the serial number are kept so that the hide, show, front and quit methods can
  // rebuild it later from the record alone.
  record.set(kQNApplicationCoreApplicationPSNHighKey, psn.highLongOfPSN);
  record.set(kQNApplicationCoreApplicationPSNLowKey, psn.lowLongOfPSN);
  // A record without an identifier is returned but not cached, so it is built anew on each call.
  const Value bundleIdentifier = record[kQNApplicationCoreApplicationBundleIdentifierKey];
  if (bundleIdentifier.isString())
    cacheRecord(record, platform::asciiLowercase(bundleIdentifier.asString()));
  return record;
}

// The identifier must already be lower-cased, since look-ups use that form. Two processes with the
// same identifier share one slot here and the later one replaces the earlier, while each keeps its
// own entry under its pid.
void QNApplicationCore::cacheRecord(const Value& record, const std::string& lowerCasedIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  cachedApplicationInfoByBundleIdentifier_[Value(lowerCasedIdentifier)] = record;
  if (const Value pid = record[kQNApplicationCoreApplicationProcessIdentifierKey])
    cachedApplicationInfoByPID_[pid] = record;
}

Value QNApplicationCore::processInfoForPSN(const ProcessSerialNumber* psn) {
  if (psn == nullptr) return Value();
  return recordFromPSN(*psn);
}

Value QNApplicationCore::processInfoForPSNValue(const Value& psnValue) {
  const ProcessSerialNumber psn = NSValue_PSN::psnValue(psnValue);
  return processInfoForPSN(&psn);
}

// Looks in the cache only and does not ask the host whether the process still exists. Callers that
// need a live process check the pid themselves.
Value QNApplicationCore::cachedProcessInfoForPIDNumber(const Value& pidNumber) const {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!pidNumber) return Value();
  auto it = cachedApplicationInfoByPID_.find(pidNumber);
  return it == cachedApplicationInfoByPID_.end() ? Value() : it->second;
}

Value QNApplicationCore::processInfoForPIDNumber(const Value& pidNumber) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  const auto pid = static_cast<std::int32_t>(pidNumber.integerValue());
  if (pid == 0) return Value();
  // The host is asked before the cache, so a record left over from an ended process is not
  // returned when its pid no longer exists.
  if (const auto psn = ProcessWorld::processForProcessIdentifier(pid)) {
    if (Value cached = cachedProcessInfoForPIDNumber(pidNumber)) return cached;
    return recordFromPSN(*psn);
  }
  // The process exists but has no serial number, so a record is put together from its executable
  // path. It lacks the serial number keys: hiding, showing or quitting through it returns false,
  // while killing by pid remains possible.
  const auto executable = ProcessWorld::executablePathForProcessIdentifier(pid);
  if (!executable) return Value();
  if (Value cached = cachedProcessInfoForPIDNumber(pidNumber)) return cached;
  const std::string path = executable->string();
  const std::string name = lastPathComponent(path);
  Value record = Value(Dictionary{});
  record.set("CFBundleExecutable", path);
  record.set("CFBundleName", name);
  record.set(kQNApplicationCoreApplicationNameKey, name);
  record.set(kQNApplicationCoreApplicationProcessIdentifierKey, pidNumber);
  // …/X.app/Contents/MacOS/exe: the enclosing bundle three levels up.
  const std::filesystem::path bundlePath = executable->parent_path().parent_path().parent_path();
  const std::string extension = bundlePath.extension().string();
  if (extension == ".app" || extension == ".xpc") {
    // With an error_code, is_directory returns false on failure instead of throwing. A folder that
    // merely has the right extension but gives no identifier adds neither path nor identifier to
    // the record.
    std::error_code ec;
    const std::string identifier = std::filesystem::is_directory(bundlePath, ec)
                                       ? platform::Bundle(bundlePath).bundleIdentifier()
                                       : "";
    if (!identifier.empty()) {
      record.set(kQNApplicationCoreApplicationPathKey, bundlePath.string());
      record.set(kQNApplicationCoreApplicationBundleIdentifierKey, identifier);
      record.set("CFBundleIdentifier", identifier);
    }
  }
  // Stored under the pid alone, unlike cacheRecord, so this does not make the process findable
  // through the identifier cache.
  cachedApplicationInfoByPID_[pidNumber] = record;
  return record;
}

// Walks the host's process list and, through recordFromPSN, fills the caches on the way; start()
// calls it for that effect alone. Without a returnKey the result holds whole records. With one it
// holds the distinct values of that key in order of first appearance, so two processes sharing an
// identifier give one element.
Array QNApplicationCore::runningProcessesOnlyDockedApps(bool onlyDockedApps,
                                                        const std::string* returnKey) {
  Array result;
  std::optional<ProcessSerialNumber> psn = ProcessWorld::nextProcess(platform::kNoProcess);
  for (; psn; psn = ProcessWorld::nextProcess(*psn)) {
    const Value record = recordFromPSN(*psn);
    if (!record) continue;
    if (onlyDockedApps && isBackgroundAppWithProcessInfo(record)) continue;
    // A process that was asked to quit and has not ended yet is left out while its quit entry is
    // fresh.
    if (hasApplicationQuitWithProcessInfo(record)) continue;
    if (returnKey == nullptr) {
      result.push_back(record);
      continue;
    }
    const Value value = record[*returnKey];
    // Records lacking the key are skipped, and the search through the result keeps out repeated
    // values.
    if (value && std::find(result.begin(), result.end(), value) == result.end())
      result.push_back(value);
  }
  return result;
}

Array QNApplicationCore::runningProcessesBundleIdentifiersOnlyDockedApps(bool onlyDockedApps) {
  const std::string key = kQNApplicationCoreApplicationBundleIdentifierKey;
  return runningProcessesOnlyDockedApps(onlyDockedApps, &key);
}

// Starts from the cached record, then lets a match in the running list replace it. The cached one
// therefore stands only if the walk finds nothing, for example when the process is filtered out by
// the quit list, which the last check catches.
Value QNApplicationCore::processInfoForApplicationWithBundleIdentifier(
    const std::string* bundleIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (bundleIdentifier == nullptr) return Value();
  const std::string lower = platform::asciiLowercase(*bundleIdentifier);
  Value result;
  // A cached entry can outlive its process, so it counts only while the host still knows its pid.
  if (auto it = cachedApplicationInfoByBundleIdentifier_.find(Value(lower));
      it != cachedApplicationInfoByBundleIdentifier_.end() &&
      isPIDNumberValid(it->second[kQNApplicationCoreApplicationProcessIdentifierKey])) {
    result = it->second;
  }
  const Array running = runningProcessesOnlyDockedApps(false, nullptr);
  const std::string prefix = kQNApplicationCoreAppNamePrefix;
  // The prefix has to match in exact case, but the name after it does not. "AppName.foo" finds an
  // executable "/usr/bin/Foo" as well as an application named "FOO", and the first match ends the
  // search.
  if (bundleIdentifier->starts_with(prefix)) {
    const std::string name = bundleIdentifier->substr(prefix.size());
    for (const Value& record : running) {
      const Value executable = record["CFBundleExecutable"];
      const Value appName = record[kQNApplicationCoreApplicationNameKey];
      if ((executable.isString() &&
           platform::asciiEqualIgnoringCase(lastPathComponent(executable.asString()), name)) ||
          (appName.isString() && platform::asciiEqualIgnoringCase(appName.asString(), name))) {
        result = record;
        break;
      }
    }
  } else {
    // There is no break here, so with several instances of one application the last in the process
    // list is returned.
    for (const Value& record : running) {
      const Value identifier = record[kQNApplicationCoreApplicationBundleIdentifierKey];
      if (identifier.isString() &&
          platform::asciiEqualIgnoringCase(identifier.asString(), *bundleIdentifier))
        result = record;
    }
  }
  // Stored under the identifier that was asked for, which may differ from the record's own. Asking
  // for "AppName.Foo" can file a record whose identifier is "com.example.foo". A quit erases only
  // the record's own identifier, so such an extra entry stays and relies on the pid check above.
  if (result) cacheRecord(result, lower);
  // Needed even though the running list is already filtered, because the result may have come from
  // the cache.
  if (hasApplicationQuitWithProcessInfo(result)) return Value();
  return result;
}

Value QNApplicationCore::frontApplicationProcessInfo() {
  const auto front = ProcessWorld::frontProcess();
  if (!front) return Value();
  return processInfoForPSN(&*front);
}

Value QNApplicationCore::frontApplicationBundleIdentifier() {
  return frontApplicationProcessInfo()[kQNApplicationCoreApplicationBundleIdentifierKey];
}

Value QNApplicationCore::frontApplicationName() {
  return frontApplicationProcessInfo()[kQNApplicationCoreApplicationNameKey];
}

// ---- Record fields and validity ----

bool QNApplicationCore::processSerialNumberFromProcessInfoDictionary(const Value& processInfo,
                                                                     ProcessSerialNumber* psn) {
  // Both halves must be present. On failure psn is left untouched, so callers must not use it
  // after a false return.
  if (!processInfo || psn == nullptr) return false;
  const Value high = processInfo[kQNApplicationCoreApplicationPSNHighKey];
  const Value low = processInfo[kQNApplicationCoreApplicationPSNLowKey];
  if (!high || !low) return false;
  psn->highLongOfPSN = static_cast<std::uint32_t>(high.unsignedIntegerValue());
  psn->lowLongOfPSN = static_cast<std::uint32_t>(low.unsignedIntegerValue());
  return true;
}

Value QNApplicationCore::processSerialNumberValueFromProcessInfoDictionary(
    const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return Value();
  return NSValue_PSN::valueWithPSN(psn);
}

// Checks that a number is present, not that it is a sensible pid; killProcessWithProcessInfo adds
// its own range check. On failure pid is left untouched.
bool QNApplicationCore::pidFromProcessInfoDictionary(const Value& processInfo, std::int32_t* pid) {
  if (!processInfo || pid == nullptr) return false;
  const Value number = processInfo[kQNApplicationCoreApplicationProcessIdentifierKey];
  if (!number) return false;
  *pid = static_cast<std::int32_t>(number.integerValue());
  return true;
}

// Valid means that the host can map the pid to a serial number. A process known only by its
// executable path, as in the second half of processInfoForPIDNumber, does not pass.
bool QNApplicationCore::isPIDvalid(std::int32_t pid) {
  return ProcessWorld::processForProcessIdentifier(pid).has_value();
}

bool QNApplicationCore::isPIDNumberValid(const Value& pidNumber) {
  return isPIDvalid(static_cast<std::int32_t>(pidNumber.integerValue()));
}

bool QNApplicationCore::isPSNValid(const ProcessSerialNumber* psn) {
  return psn != nullptr && ProcessWorld::processIdentifierForProcess(*psn).has_value();
}

// One sign is enough. A record with none of these keys counts as a docked application.
bool QNApplicationCore::isBackgroundAppWithProcessInfo(const Value& processInfo) {
  if (processInfo["FileType"] == Value("XPC!")) return true;
  if (const Value v = processInfo["LSUIElement"]; v && v.boolValue()) return true;
  if (const Value v = processInfo["LSBackgroundOnly"]; v && v.boolValue()) return true;
  return false;
}

// ---- Quit list ----

void QNApplicationCore::notifyOfApplicationQuitWithProcessInfo(const Value& processInfo) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!processInfo) return;
  // Pruning comes first because it also cancels the pending timer, which is then replaced below.
  // With quits at 0 s and 4 s, the timer due at 6 s is dropped and the new one fires at 10 s; both
  // entries go then, and the first has been ignored since it passed 5 s.
  _pruneApplicationQuit(Value());
  Value entry = processInfo;
  entry.set(kQNApplicationCoreApplicationQuitDateKey, now());
  if (!applicationQuits_) applicationQuits_.emplace();
  applicationQuits_->push_back(entry);
  // Weak, so that a pending timer does not prolong the life of the core.
  std::weak_ptr<QNApplicationCore> weak =
      std::static_pointer_cast<QNApplicationCore>(shared_from_this());
  applicationQuitsPruneTimer_ = platform::Timer::scheduled(
      kQuitListPruneDelay, false, [weak](const std::shared_ptr<platform::Timer>& timer) {
        if (auto core = weak.lock()) core->_pruneApplicationQuit(Value(timer));
      });
}

// The argument is unused; it lets the timer callback and the direct call share one method. Whoever
// calls it, the timer is cancelled, so a caller that adds an entry afterwards has to schedule a
// new one.
void QNApplicationCore::_pruneApplicationQuit(const Value&) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (applicationQuitsPruneTimer_) {
    applicationQuitsPruneTimer_->invalidate();
    applicationQuitsPruneTimer_.reset();
  }
  if (!applicationQuits_) return;
  const double nowSeconds = platform::Clock::now();
  std::erase_if(*applicationQuits_, [nowSeconds](const Value& entry) {
    const Value date = entry[kQNApplicationCoreApplicationQuitDateKey];
    return date.isDate() &&
           nowSeconds - date.asDate().timeIntervalSinceReferenceDate > kQuitListLifetime;
  });
  // An empty list is dropped entirely, so an unset optional means that there are no quits to
  // consider.
  if (applicationQuits_->empty()) applicationQuits_.reset();
}

// True means that the process was told to quit or reported as ended within the last 5 s, yet the
// host still lists it. An application that refuses to quit is thus hidden for that time and then
// shows up again. Once the process is really gone the answer is false, so callers need their own
// check for existence.
bool QNApplicationCore::hasApplicationQuitWithProcessInfo(const Value& processInfo) const {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!processInfo || !applicationQuits_ || applicationQuits_->empty()) return false;
  const Value pid = processInfo[kQNApplicationCoreApplicationProcessIdentifierKey];
  ProcessSerialNumber psn;
  const bool hasPsn = processSerialNumberFromProcessInfoDictionary(processInfo, &psn);
  if (!pid && !hasPsn) return false;
  for (const Value& entry : *applicationQuits_) {
    if (!isFresh(entry)) continue;
    if (pid && entry[kQNApplicationCoreApplicationProcessIdentifierKey] == pid) {
      // The same process only while that process still exists.
      if (isPIDNumberValid(pid)) return true;
      // The pid matched but the process is gone, so the serial number of this entry is not
      // compared as well.
      continue;
    }
    // Covers entries that carry only a serial number, as _applicationChanged makes them when an
    // event names no pid and no cached record fits.
    ProcessSerialNumber entryPsn;
    if (hasPsn && processSerialNumberFromProcessInfoDictionary(entry, &entryPsn) &&
        isPSNValid(&entryPsn) && ProcessWorld::sameProcess(psn, entryPsn))
      return true;
  }
  return false;
}

// ---- Event intake ----

void QNApplicationCore::_applicationChanged(const platform::Notification* notification) {
  _applicationChanged(notification, nullptr);
}

// Takes a notification or an event, with the other one null. A quit or launch may arrive by both
// routes. For a record with an identifier the pid cache settles it: the first report of a launch
// adds the record and the first report of a quit removes it, so the second finds nothing left to
// announce.
void QNApplicationCore::_applicationChanged(const platform::Notification* notification,
                                            const platform::ApplicationEvent* event) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (notification != nullptr) {
    const Value pid = notification->userInfo[kQNApplicationCoreApplicationProcessIdentifierKey];
    if (notification->name == platform::kWorkspaceDidTerminateApplicationNotification) {
      // The cached record is what observers receive, as it can hold more than the notification's
      // userInfo. A process that was not cached enters the quit list without an event.
      const Value cached = cachedProcessInfoForPIDNumber(pid);
      notifyOfApplicationQuitWithProcessInfo(notification->userInfo);
      if (cached) notifyObserversWithEvent(kQNApplicationCoreEventApplicationQuit, cached);
    } else if (notification->name == platform::kWorkspaceDidLaunchApplicationNotification) {
      if (!cachedProcessInfoForPIDNumber(pid)) {
        if (const Value record = processInfoForPIDNumber(pid))
          notifyObserversWithEvent(kQNApplicationCoreEventApplicationLaunched, record);
      }
    }
    // Runs for each notification, so waking, hiding, activating and deactivating lead straight
    // here without touching the launch and quit handling.
    _recomputeFrontApplication();
  }
  if (event == nullptr || event->eventClass != platform::kEventClassApplication) return;
  // Depends on the order of the constants: the value for terminated has to lie between launched
  // and front-switched, or quits would be dropped here.
  if (event->kind < platform::kEventAppLaunched || event->kind > platform::kEventAppFrontSwitched)
    return;
  std::int32_t pid = 0;
  // An event without a readable pid parameter is dropped whole, including the front application
  // check at the end.
  if (event->processParameter(platform::kTypeKernelProcessID, &pid, sizeof pid) != platform::kNoErr)
    return;
  const Value pidNumber = numberOfPid(pid);
  if (event->kind == platform::kEventAppLaunched) {
    if (!cachedProcessInfoForPIDNumber(pidNumber)) {
      if (const Value record = processInfoForPIDNumber(pidNumber))
        notifyObserversWithEvent(kQNApplicationCoreEventApplicationLaunched, record);
    }
  } else if (event->kind == platform::kEventAppTerminated) {
    // A pid of -1 names no process, so the serial number in the event is used in the other branch.
    if (pid != -1) {
      if (const Value cached = cachedProcessInfoForPIDNumber(pidNumber)) {
        notifyOfApplicationQuitWithProcessInfo(cached);
        notifyObserversWithEvent(kQNApplicationCoreEventApplicationQuit, cached);
      } else {
        // Nothing is known about this process but its pid. That is enough for the quit list to
        // match it, and observers are not told.
        notifyOfApplicationQuitWithProcessInfo(
            Value::dictionary({{kQNApplicationCoreApplicationProcessIdentifierKey, pidNumber}}));
      }
    } else {
      ProcessSerialNumber psn;
      if (event->processParameter(platform::kTypeProcessSerialNumber, &psn, sizeof psn) ==
          platform::kNoErr) {
        const Value low(psn.lowLongOfPSN);
        const Value high(psn.highLongOfPSN);
        Value match;
        // The cache has no index by serial number, so it is searched in full. The match is handled
        // after the loop because notifyObserversWithEvent erases from this same map, which must
        // not happen while it is being walked.
        for (const auto& [key, record] : cachedApplicationInfoByPID_) {
          if (record[kQNApplicationCoreApplicationPSNLowKey] == low &&
              record[kQNApplicationCoreApplicationPSNHighKey] == high)
            match = record;
        }
        if (match) {
          notifyOfApplicationQuitWithProcessInfo(match);
          notifyObserversWithEvent(kQNApplicationCoreEventApplicationQuit, match);
        } else {
          // With no cached record the entry holds the serial number alone, and
          // hasApplicationQuitWithProcessInfo then compares by that.
          notifyOfApplicationQuitWithProcessInfo(
              Value::dictionary({{kQNApplicationCoreApplicationPSNLowKey, low},
                                 {kQNApplicationCoreApplicationPSNHighKey, high}}));
        }
      }
    }
  }
  _recomputeFrontApplication();
}

// Reports the event as not handled even when the core has acted on it, as it only watches these
// events and does not consume them.
std::int32_t QNApplicationCore::HandleApplicationEvent(const platform::ApplicationEvent& event,
                                                       QNApplicationCore* core) {
  if (core != nullptr) core->_applicationChanged(nullptr, &event);
  return platform::kEventNotHandledErr;
}

void QNApplicationCore::_recomputeFrontApplication() {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  const Value front = frontApplicationProcessInfo();
  const Value identifier = front[kQNApplicationCoreApplicationBundleIdentifierKey];
  // A front process without an identifier is passed over and the last one is kept. Going from A to
  // such a process and back to A therefore causes no event.
  if (!identifier.isString()) return;
  if (lastFrontAppBundleIdentifier_ &&
      platform::asciiEqualIgnoringCase(*lastFrontAppBundleIdentifier_, identifier.asString()))
    return;
  // Stored before observers are told, so a listener that leads back into this method finds the new
  // value and does not trigger the same event again.
  lastFrontAppBundleIdentifier_ = identifier.asString();
  notifyObserversWithEvent(kQNApplicationCoreEventFrontApplicationChanged, front);
}

// ---- Process control ----

bool QNApplicationCore::sendAppleEventWithAppleEventClass(std::uint32_t eventClass,
                                                          std::uint32_t eventID,
                                                          const ProcessSerialNumber* psn) {
  if (psn == nullptr) return false;
  return ProcessWorld::sendAppleEvent(*psn, eventClass, eventID) == platform::kNoErr;
}

// The result says whether the record held a serial number, not whether the host carried out the
// request. The show and toggle methods below do the same.
bool QNApplicationCore::hideProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  ProcessWorld::showHideProcess(psn, false);
  return true;
}

bool QNApplicationCore::showProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  // Made visible first and then brought to the front, in the same order as in
  // showHideProcessWithProcessInfo.
  ProcessWorld::showHideProcess(psn, true);
  ProcessWorld::setFrontProcess(psn);
  return true;
}

bool QNApplicationCore::showHideProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  if (ProcessWorld::isProcessVisible(psn)) {
    ProcessWorld::showHideProcess(psn, false);
  } else {
    ProcessWorld::showHideProcess(psn, true);
    ProcessWorld::setFrontProcess(psn);
  }
  return true;
}

bool QNApplicationCore::makeFrontProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  return ProcessWorld::setFrontProcess(psn) == platform::kNoErr;
}

bool QNApplicationCore::bringToFrontAndReopenProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  // The outcome of this call is not used; the return value tells only whether the reopen event
  // could be sent.
  ProcessWorld::setFrontProcess(psn);
  return sendAppleEventWithAppleEventClass(platform::kCoreEventClass,
                                           platform::kAEReopenApplication, &psn);
}

bool QNApplicationCore::quitProcessWithProcessInfo(const Value& processInfo) {
  ProcessSerialNumber psn;
  if (!processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) return false;
  // The event is sent without waiting, so the process cannot have ended
  // before it enters the quit list; one that never got the request stays
  // visible.
  if (!sendAppleEventWithAppleEventClass(platform::kCoreEventClass, platform::kAEQuitApplication,
                                         &psn))
    return false;
  // The application may still decline the request. In that case the entry loses its effect after 5
  // s and the process is listed as running again.
  notifyOfApplicationQuitWithProcessInfo(processInfo);
  return true;
}

bool QNApplicationCore::killProcessWithProcessInfo(const Value& processInfo) {
  std::int32_t pid = 0;
  // Zero and negative pids are refused because in POSIX such a value addresses a group of
  // processes instead of a single one.
  if (!pidFromProcessInfoDictionary(processInfo, &pid) || pid <= 0) return false;
  if (ProcessWorld::sendSignal(pid, SIGKILL) != 0) return false;
  notifyOfApplicationQuitWithProcessInfo(processInfo);
  return true;
}

// ---- Application look-ups ----

bool QNApplicationCore::makeSureRunsWithBundleIdentifier(const std::string* bundleIdentifier,
                                                         bool activate) {
  // A running application gives true whether or not it could be brought to the front. The activate
  // flag matters only in that case; the launch below does not pass it on.
  const Value record = processInfoForApplicationWithBundleIdentifier(bundleIdentifier);
  if (record) {
    ProcessSerialNumber psn;
    if (activate && processSerialNumberFromProcessInfoDictionary(record, &psn))
      ProcessWorld::setFrontProcess(psn);
    return true;
  }
  const Value path = pathForApplicationWithBundleIdentifier(bundleIdentifier);
  if (!path.isString()) return false;
  return platform::Workspace::launchApplicationAtPath(path.asString());
}

bool QNApplicationCore::isApplicationRunningWithBundleIdentifier(
    const std::string* bundleIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (bundleIdentifier == nullptr) return false;
  // A shortcut that avoids walking the process list: the cached record must not be in the quit
  // list and its pid must still exist. If either fails, the full look-up decides, since another
  // instance may be running.
  if (auto it = cachedApplicationInfoByBundleIdentifier_.find(
          Value(platform::asciiLowercase(*bundleIdentifier)));
      it != cachedApplicationInfoByBundleIdentifier_.end() &&
      !hasApplicationQuitWithProcessInfo(it->second)) {
    const Value pid = it->second[kQNApplicationCoreApplicationProcessIdentifierKey];
    if (pid && isPIDNumberValid(pid)) return true;
  }
  return static_cast<bool>(processInfoForApplicationWithBundleIdentifier(bundleIdentifier));
}

Value QNApplicationCore::pathForApplicationWithBundleIdentifier(
    const std::string* bundleIdentifier) {
  if (bundleIdentifier == nullptr) return Value();
  // The path of a running copy takes precedence over what the workspace finds, so with several
  // copies installed the one in use is described.
  const Value running = processInfoForApplicationWithBundleIdentifier(bundleIdentifier);
  if (const Value path = running[kQNApplicationCoreApplicationPathKey]; path.isString())
    return path;
  const std::string prefix = kQNApplicationCoreAppNamePrefix;
  std::optional<std::filesystem::path> found;
  if (!bundleIdentifier->starts_with(prefix)) {
    found = platform::Workspace::pathForApplicationWithBundleIdentifier(*bundleIdentifier);
  } else if (bundleIdentifier->size() > prefix.size()) {
    found = platform::Workspace::pathForApplicationNamed(bundleIdentifier->substr(prefix.size()));
  }
  return found ? Value(found->string()) : Value();
}

Value QNApplicationCore::infoDictionaryOfApplicationWithBundleIdentifier(
    const std::string* bundleIdentifier, bool localized) {
  const Value path = pathForApplicationWithBundleIdentifier(bundleIdentifier);
  if (!path.isString()) return Value();
  Value info;
  std::error_code ec;
  if (std::filesystem::is_directory(path.asString(), ec)) {
    const platform::Bundle bundle{std::filesystem::path(path.asString())};
    info = bundle.infoDictionary();
    // An empty dictionary is treated like a missing one, so that the fallback at the end gets its
    // turn.
    if (info.count() == 0) info = Value();
    if (info && localized) {
      // The localised overlay: the InfoPlist table of the user's language.
      if (const auto table = bundle.pathForResource("InfoPlist", "strings")) {
        if (const auto bytes = platform::readFileBytes(*table, nullptr)) {
          if (const auto entries = platform::parseStringsFile(*bytes, nullptr)) {
            // Overlays key by key: translated entries replace the originals and all others stay.
            // If the table is missing or cannot be read or parsed, the unlocalised values remain.
            for (const auto& [key, value] : *entries) info.set(key, value);
          }
        }
      }
    }
  }
  // Reached when the path is not a directory, such as a single-file program, or when the bundle
  // had no usable dictionary.
  if (!info) info = QNRuleCheckerVersionFunction::plistResourceDictionaryForFile(path.asString());
  return info;
}

Value QNApplicationCore::versionOfApplicationWithBundleIdentifier(
    const std::string* bundleIdentifier) {
  return infoDictionaryOfApplicationWithBundleIdentifier(bundleIdentifier,
                                                         false)["CFBundleVersion"];
}

Value QNApplicationCore::nameOfApplicationWithBundleIdentifier(const std::string* bundleIdentifier,
                                                               bool localized) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (bundleIdentifier == nullptr) return Value();
  const std::string lower = platform::asciiLowercase(*bundleIdentifier);
  // Localised and plain names are cached apart. For "com.example.Foo" the keys are
  // "Lcom.example.foo" and "com.example.foo"; the capital L cannot clash, since a plain key has no
  // ASCII capitals.
  const Value key(localized ? platform::format("L%@", lower) : lower);
  if (auto it = cachedApplicationNames_.find(key); it != cachedApplicationNames_.end())
    return it->second;
  // Each step below runs only while the name is still empty: display name, bundle name, file name
  // without extension, the text after the "AppName." prefix, and finally the last part of the
  // identifier.
  std::string name;
  const Value info = infoDictionaryOfApplicationWithBundleIdentifier(bundleIdentifier, localized);
  if (const Value v = info["CFBundleDisplayName"]; v.isString() && !v.asString().empty()) {
    name = v.asString();
  } else if (const Value n = info["CFBundleName"]; n.isString() && !n.asString().empty()) {
    name = n.asString();
  }
  if (name.empty()) {
    const Value path = pathForApplicationWithBundleIdentifier(bundleIdentifier);
    if (path.isString()) {
      name = withoutExtension(localized ? platform::Workspace::displayNameAtPath(path.asString())
                                        : lastPathComponent(path.asString()));
    }
  }
  const std::string prefix = kQNApplicationCoreAppNamePrefix;
  // Has to come before the split at the last dot: "AppName.My.Tool" should give "My.Tool", where
  // the split would give just "Tool".
  if (name.empty() && bundleIdentifier->starts_with(prefix))
    name = bundleIdentifier->substr(prefix.size());
  if (name.empty()) {
    // Last resort: "com.example.Foo" gives "Foo". An identifier without a dot, or with nothing
    // after it, leaves the name empty.
    const auto dot = bundleIdentifier->rfind('.');
    if (dot != std::string::npos) name = bundleIdentifier->substr(dot + 1);
  }
  // A failed search is not cached, so a later call tries again. A name derived from the identifier
  // is cached like any other.
  if (name.empty()) return Value();
  cachedApplicationNames_[key] = Value(name);
  return Value(name);
}

Value QNApplicationCore::nameOfApplicationWithProcessInfoDictionary(const Value& processInfo,
                                                                    bool localized) {
  const Value identifier = processInfo[kQNApplicationCoreApplicationBundleIdentifierKey];
  if (!identifier.isString()) return Value();
  ProcessSerialNumber psn;
  // For a localised name the running process itself is asked first; the identifier is used when
  // the record has no serial number or the host has no name for it.
  if (localized && processSerialNumberFromProcessInfoDictionary(processInfo, &psn)) {
    if (const auto name = ProcessWorld::processName(psn)) return Value(*name);
  }
  if (Value name = nameOfApplicationWithBundleIdentifier(&identifier.asString(), localized))
    return name;
  const std::string& text = identifier.asString();
  // Mostly matters for identifiers without a dot, for which the look-up above may find nothing:
  // "foo" is then returned whole.
  return Value(text.substr(text.rfind('.') == std::string::npos ? 0 : text.rfind('.') + 1));
}

Value QNApplicationCore::bundleIdentifierOfApplicationWithProcessInfoDictionary(
    const Value& processInfo) {
  return processInfo[kQNApplicationCoreApplicationBundleIdentifierKey];
}

// The result has "cres" in each case: 0 if the code object could be created, otherwise the error
// code. If it was created, there is also either "error" with "errors", or "info" with "cData" and
// "cn". A path where creation fails gives "cres" alone.
Value QNApplicationCore::informationForApplicationAtPath(const std::string& path) {
  Value information = Value(Dictionary{});
  Error error;
  const auto code = platform::StaticCode::createWithPath(path, &error);
  // Saved at this point because the same error object is passed to signingInformation below, whose
  // failure is reported separately under "error".
  const std::int64_t created = code ? 0 : error.code();
  if (code) {
    // Information only: no requirement, so nothing here says whom to trust.
    const auto signing = code->signingInformation(&error);
    if (!signing) {
      information.set("errors",
                      Value(Error::create(error.domain(), error.code(), error.userInfo())));
      information.set("error", error.code());
    } else {
      Array certificates;
      certificates.emplace_back(signing->certificate);
      information.set("info", Value::dictionary({
                                  {"identifier", Value(signing->identifier)},
                                  {"format", Value(signing->bundle ? "bundle" : "program")},
                                  {"unique", Value(signing->unique)},
                                  {"certificates", Value(std::move(certificates))},
                              }));
      Array names;
      // With no signer name the array stays empty, but "cn" is still set, so a reader finds the
      // key either way.
      if (!signing->signerCommonName.empty()) names.emplace_back(signing->signerCommonName);
      information.set("cData", Value(signing->certificate));
      information.set("cn", Value(std::move(names)));
    }
  }
  information.set("cres", created);
  return information;
}
