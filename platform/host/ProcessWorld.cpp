/*
 * Simulates the process list, the front application and the events and signals sent between
 * processes, all in one World behind one lock. Public calls take the lock and pass the World to
 * the helpers ending in Locked, which expect it to be held. Changes are recorded at once, but
 * observers hear of them later through jobs on the main queue, which run without the lock so that
 * they can call back into ProcessWorld. Those jobs carry copies of the application and the world's
 * generation number, so a reset cancels whatever is still queued.
 */
#include "platform/host/ProcessWorld.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/AsciiCase.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/ApplicationEventTarget.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ScreenChanges.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace platform {
namespace {

// The running program keeps the serial number scripts see for it.
constexpr ProcessSerialNumber kCurrentProcessSerialNumber{0, 0x1001};
constexpr std::int32_t kFirstSimulatedPid = 400;

// The defaults apply to an application without an entry: it terminates on a quit event, with no
// latency.
struct QuitBehaviour {
  QuitResponse response = QuitResponse::Terminate;
  TimeInterval latency = 0;
};

// Processes are referred to by serial number across the fields, since pointers into the
// application vector do not survive an insertion or removal. The running program has an entry from
// the first reset on, and terminateLocked() refuses to remove it.
struct World {
  std::vector<RunningApplication> applications;  // Process Manager order
  std::optional<ProcessSerialNumber> front;
  // The running program is missing here until it first comes to the front; launched applications
  // enter at the launch.
  std::vector<ProcessSerialNumber> activationOrder;  // most recent last
  // Processes known by pid and executable path alone. They have no serial number and do not appear
  // among the applications.
  std::map<std::int32_t, std::filesystem::path> kernelProcesses;
  // Keyed by lower-cased bundle identifier, event class and event ID.
  std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::int32_t> eventStatuses;
  std::map<std::string, QuitBehaviour> quitBehaviours;
  RecordLog<ProcessWorldAction> actions;
  AnnouncementOrder order = AnnouncementOrder::NotificationFirst;
  std::int32_t nextPid = kFirstSimulatedPid;
  std::uint32_t nextPsnLow = kCurrentProcessSerialNumber.lowLongOfPSN + 1;
  // Bumped by reset(), so announcements queued before it are dropped.
  std::uint64_t generation = 0;
  // Held weakly, so the world does not prolong the object's life; once it is gone, the program's
  // own notifications carry a null sender.
  std::weak_ptr<Object> applicationObject;

  // The pointer leads into the vector, so use it under the lock and before applications are added
  // or removed.
  RunningApplication* find(ProcessSerialNumber psn) {
    for (auto& a : applications)
      if (a.processSerialNumber == psn) return &a;
    return nullptr;
  }
  RunningApplication* findPid(std::int32_t pid) {
    // Applications without a kernel process carry pid -1; without this test a search for -1 would
    // return the first of them.
    if (pid <= 0) return nullptr;
    for (auto& a : applications)
      if (a.processIdentifier == pid) return &a;
    return nullptr;
  }
  std::int32_t allocatePid() {
    const std::int32_t own = static_cast<std::int32_t>(::getpid());
    // Skips pids in use, including the real pid of this program. With nextPid at 400 and this
    // program running as 400, the result is 401 and nextPid becomes 402.
    while (nextPid == own || findPid(nextPid) != nullptr || kernelProcesses.contains(nextPid))
      ++nextPid;
    return nextPid++;
  }
  void record(ProcessWorldAction action) { actions.add(std::move(action)); }
  ProcessWorldAction actionFor(ProcessWorldAction::Kind kind, const RunningApplication& a) const {
    ProcessWorldAction action;
    action.kind = kind;
    action.processIdentifier = a.processIdentifier;
    action.bundleIdentifier = a.description.bundleIdentifier;
    return action;
  }
};

ApplicationDescription currentProcessDefaultDescription() {
  ApplicationDescription d;
  std::error_code ec;
  // Where the link cannot be read, the name and the path stay empty and lookups by name do not
  // find the program.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    d.executablePath = exe;
    d.name = exe.filename().string();
  }
  d.agent = true;
  return d;
}

// Needs the lock, or a World that nobody else can see yet, as when world() builds the first one.
void resetLocked(World& w) {
  w.applications.clear();
  w.front.reset();
  w.activationOrder.clear();
  w.kernelProcesses.clear();
  w.eventStatuses.clear();
  w.quitBehaviours.clear();
  w.actions.clear();
  w.order = AnnouncementOrder::NotificationFirst;
  w.nextPid = kFirstSimulatedPid;
  w.nextPsnLow = kCurrentProcessSerialNumber.lowLongOfPSN + 1;
  // The counter goes up instead of back to zero, so announcements and delayed quits from before
  // the reset no longer match. The application object is kept as well.
  ++w.generation;
  RunningApplication own;
  own.processIdentifier = static_cast<std::int32_t>(::getpid());
  own.processSerialNumber = kCurrentProcessSerialNumber;
  own.description = currentProcessDefaultDescription();
  own.launchDate = Clock::now();
  // The running program is the first entry, so nextProcess() started from kNoProcess gives it
  // first.
  w.applications.push_back(std::move(own));
}

LockedState<World>& world() {
  // The initial world goes through the same reset as later ones, so the first test starts from the
  // same state as the others.
  static NoDestructor<LockedState<World>> w([] {
    World d;
    resetLocked(d);
    return d;
  }());
  static const ResetRegistration reset(ResetStage::HostProcesses, &ProcessWorld::resetForTesting);
  return *w;
}

// Announcements: run later on the main queue, unless the world was reset
// in between.
void announceLater(std::uint64_t generation, std::function<void()> work) {
  // Callers hold the world's lock, so the work must not run right here: it may take that lock
  // itself, as postOwn() does.
  DispatchQueue::main()->async([generation, work = std::move(work)] {
    {
      auto [w, lock] = world().lock();
      // The lock covers the comparison alone and is released before work() runs.
      if (w.generation != generation) return;
    }
    work();
  });
}

// Notification and event are separate jobs, and the order in which they are queued is the order
// observers see. The setting is read now, so changing it later does not affect jobs already
// queued.
void announce(World& w, std::function<void()> notification, std::function<void()> event) {
  const std::uint64_t generation = w.generation;
  switch (w.order) {
    case AnnouncementOrder::NotificationFirst:
      announceLater(generation, std::move(notification));
      announceLater(generation, std::move(event));
      break;
    case AnnouncementOrder::ApplicationEventFirst:
      announceLater(generation, std::move(event));
      announceLater(generation, std::move(notification));
      break;
    case AnnouncementOrder::NotificationOnly:
      announceLater(generation, std::move(notification));
      break;
    case AnnouncementOrder::ApplicationEventOnly:
      announceLater(generation, std::move(event));
      break;
    case AnnouncementOrder::None:
      break;
  }
}

// One of the running program's own notifications, from its application object.
void postOwn(const char* name) {
  std::shared_ptr<Object> sender;
  {
    auto [w, lock] = world().lock();
    // The sender is fetched under the lock but the post happens after it, so observers may query
    // the process world.
    sender = w.applicationObject.lock();
  }
  NotificationCenter::defaultCenter().post(name, std::move(sender));
}

void postWorkspace(const char* name, const RunningApplication& a) {
  NotificationCenter::workspaceCenter().post(name, nullptr, ProcessWorld::announcementUserInfo(a));
}

// Front changes: the workspace's activation, the running program's own
// active state, and the front-switched application event.
void announceFrontChange(World& w, const std::optional<RunningApplication>& previous,
                         const std::optional<RunningApplication>& current) {
  // Noted at once under the lock, whatever the announcement order says, unlike the notifications
  // below.
  ScreenChanges::note();  // the menu bar names the front application
  if (!current) return;
  const bool ownLeft = previous && previous->processSerialNumber == kCurrentProcessSerialNumber;
  const bool ownCame = current->processSerialNumber == kCurrentProcessSerialNumber;
  const RunningApplication& app = *current;
  // The resign, activate and become-active posts share one job, so they keep this sequence in each
  // announcement order that posts notifications. Going from the running program to another
  // application posts the first two; coming back posts the last two.
  announce(
      w,
      [app, ownLeft, ownCame] {
        if (ownLeft) postOwn(kApplicationDidResignActiveNotification);
        postWorkspace(kWorkspaceDidActivateApplicationNotification, app);
        if (ownCame) postOwn(kApplicationDidBecomeActiveNotification);
      },
      [app] { ProcessWorld::sendApplicationEvent(kEventAppFrontSwitched, app); });
}

// The front serial number may name an application just removed, because terminateLocked() erases
// it before passing the front on. The result is then empty, as if nothing had been in front.
std::optional<RunningApplication> frontLocked(World& w) {
  if (!w.front) return std::nullopt;
  if (RunningApplication* a = w.find(*w.front)) return *a;
  return std::nullopt;
}

// Makes `psn` front (shown), recording and announcing a change.
// An activation with options is recorded with them even when nothing changes.
void makeFrontLocked(World& w, ProcessSerialNumber psn,
                     std::optional<std::uint32_t> options = std::nullopt) {
  RunningApplication* a = w.find(psn);
  if (a == nullptr) return;
  // This unhides quietly: neither a Show action nor an unhide notification results, in contrast to
  // showHideProcess().
  a->hidden = false;
  // Removing before appending keeps one entry per process, with the most recent at the end.
  std::erase(w.activationOrder, psn);
  w.activationOrder.push_back(psn);
  const bool changes = !w.front || *w.front != psn;
  // Activating the application already in front records an action when options were given, even if
  // they are 0, but announces nothing. setFrontProcess() gives none, so the same call through it
  // leaves no record.
  if (changes || options) {
    ProcessWorldAction action = w.actionFor(ProcessWorldAction::Kind::Activate, *a);
    action.activationOptions = options.value_or(0);
    w.record(std::move(action));
  }
  if (!changes) return;
  // Must be read before the front is overwritten, or the running program would not learn that it
  // lost the active state.
  const auto previous = frontLocked(w);
  w.front = psn;
  announceFrontChange(w, previous, *a);
}

// After the front process left or hid: the most recently active visible
// regular application comes to the front.
void passFrontOnLocked(World& w, ProcessSerialNumber leaving) {
  if (!w.front || *w.front != leaving) return;
  const auto previous = frontLocked(w);
  // If no candidate follows, the front stays empty and no activation is recorded or announced.
  w.front.reset();
  // Walks from the most recent backwards. With the order A, B, C, where C is leaving and B is
  // hidden, A comes to the front if it is a regular application.
  for (auto it = w.activationOrder.rbegin(); it != w.activationOrder.rend(); ++it) {
    RunningApplication* a = w.find(*it);
    // A process that merely hid is still in the list, so it is skipped by its serial number as
    // well.
    if (a == nullptr || *it == leaving || a->hidden) continue;
    if (a->description.activationPolicy() != ActivationPolicy::Regular) continue;
    w.front = *it;
    w.record(w.actionFor(ProcessWorldAction::Kind::Activate, *a));
    announceFrontChange(w, previous, *a);
    return;
  }
}

bool terminateLocked(World& w, ProcessSerialNumber psn) {
  auto it = std::find_if(w.applications.begin(), w.applications.end(),
                         [&](const RunningApplication& a) { return a.processSerialNumber == psn; });
  if (it == w.applications.end() || psn == kCurrentProcessSerialNumber) return false;
  // The copy outlives the erase below and serves the record and both queued jobs.
  const RunningApplication gone = *it;
  w.applications.erase(it);
  w.record(w.actionFor(ProcessWorldAction::Kind::Terminate, gone));
  announce(
      w, [gone] { ProcessWorld::postTerminateNotification(gone); },
      [gone] { ProcessWorld::sendApplicationEvent(kEventAppTerminated, gone); });
  // The next application comes to the front after the termination is told.
  passFrontOnLocked(w, psn);
  // The serial number leaves the order last; passFrontOnLocked() has skipped it by then.
  std::erase(w.activationOrder, psn);
  return true;
}

}  // namespace

std::vector<RunningApplication> ProcessWorld::runningApplications() {
  auto [w, lock] = world().lock();
  return w.applications;
}

std::optional<RunningApplication> ProcessWorld::application(ProcessSerialNumber psn) {
  auto [w, lock] = world().lock();
  if (RunningApplication* a = w.find(psn)) return *a;
  return std::nullopt;
}

std::optional<RunningApplication> ProcessWorld::applicationWithProcessIdentifier(std::int32_t pid) {
  auto [w, lock] = world().lock();
  if (RunningApplication* a = w.findPid(pid)) return *a;
  return std::nullopt;
}

std::vector<RunningApplication> ProcessWorld::applicationsWithBundleIdentifier(
    std::string_view bundleIdentifier) {
  std::vector<RunningApplication> out;
  // Applications without an identifier are stored with an empty one, so an empty search would
  // match all of those.
  if (bundleIdentifier.empty()) return out;
  const std::string wanted = asciiLowercase(bundleIdentifier);
  // Compares on a snapshot, so the lock is not held while the names are folded.
  for (auto& a : runningApplications())
    if (asciiLowercase(a.description.bundleIdentifier) == wanted) out.push_back(a);
  return out;
}

std::optional<RunningApplication> ProcessWorld::applicationNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string wanted = asciiLowercase(name);
  // The first match in Process Manager order wins when several applications share a name.
  for (auto& a : runningApplications()) {
    if (asciiLowercase(a.description.name) == wanted ||
        asciiLowercase(a.description.visibleName()) == wanted)
      return a;
  }
  return std::nullopt;
}

std::optional<ProcessSerialNumber> ProcessWorld::processForProcessIdentifier(std::int32_t pid) {
  auto [w, lock] = world().lock();
  if (RunningApplication* a = w.findPid(pid)) return a->processSerialNumber;
  return std::nullopt;
}

std::optional<std::int32_t> ProcessWorld::processIdentifierForProcess(ProcessSerialNumber psn) {
  auto [w, lock] = world().lock();
  if (RunningApplication* a = w.find(psn)) return a->processIdentifier;
  return std::nullopt;
}

std::optional<ProcessSerialNumber> ProcessWorld::nextProcess(ProcessSerialNumber psn) {
  auto [w, lock] = world().lock();
  // A walk starts with kNoProcess and passes back each result until it gets none. A serial number
  // that has left the list also gives none, so removing the current process ends the walk early.
  if (psn == kNoProcess) {
    if (w.applications.empty()) return std::nullopt;
    return w.applications.front().processSerialNumber;
  }
  for (std::size_t i = 0; i < w.applications.size(); ++i) {
    if (w.applications[i].processSerialNumber != psn) continue;
    if (i + 1 < w.applications.size()) return w.applications[i + 1].processSerialNumber;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ProcessSerialNumber> ProcessWorld::frontProcess() {
  auto [w, lock] = world().lock();
  return w.front;
}

Value ProcessWorld::processInformation(ProcessSerialNumber psn) {
  const auto a = application(psn);
  if (!a) return Value();
  const ApplicationDescription& d = a->description;
  Value info = Value(Dictionary{});
  // The extra entries go in first, so the fields set below win over an extra entry with the same
  // key.
  if (d.extraInformation.isDictionary())
    for (const auto& [key, value] : d.extraInformation.asDictionary()) info.set(key, value);
  if (!d.bundleIdentifier.empty()) info.set("CFBundleIdentifier", d.bundleIdentifier);
  if (!d.executablePath.empty()) info.set("CFBundleExecutable", d.executablePath.string());
  if (!d.name.empty()) info.set("CFBundleName", d.name);
  if (!d.bundlePath.empty()) info.set("BundlePath", d.bundlePath.string());
  if (a->processIdentifier > 0) info.set("pid", static_cast<std::int64_t>(a->processIdentifier));
  info.set("FileType", d.fileType);
  info.set("LSUIElement", d.agent);
  info.set("LSBackgroundOnly", d.backgroundOnly);
  info.set("IsHiddenAttr", a->hidden);
  // Packs both halves into one number, widening the high half before the shift: high 0 and low
  // 0x1001 give 4097, high 1 and low 2 give 4294967298.
  info.set("PSN", (static_cast<std::int64_t>(psn.highLongOfPSN) << 32) | psn.lowLongOfPSN);
  return info;
}

std::optional<std::string> ProcessWorld::processName(ProcessSerialNumber psn) {
  const auto a = application(psn);
  // An unknown process and one without a visible name give the same empty result.
  if (!a || a->description.visibleName().empty()) return std::nullopt;
  return a->description.visibleName();
}

bool ProcessWorld::isProcessVisible(ProcessSerialNumber psn) {
  const auto a = application(psn);
  return a && !a->hidden;
}

bool ProcessWorld::sameProcess(ProcessSerialNumber a, ProcessSerialNumber b) { return a == b; }

ProcessSerialNumber ProcessWorld::currentProcess() { return kCurrentProcessSerialNumber; }

// Replaces the description alone; pid, serial number and launch date stay, and the next reset
// brings the default description back.
void ProcessWorld::setCurrentProcessDescription(ApplicationDescription description) {
  auto [w, lock] = world().lock();
  if (RunningApplication* own = w.find(kCurrentProcessSerialNumber))
    own->description = std::move(description);
}

void ProcessWorld::setApplicationObject(const std::shared_ptr<Object>& application) {
  auto [w, lock] = world().lock();
  w.applicationObject = application;
}

std::int32_t ProcessWorld::showHideProcess(ProcessSerialNumber psn, bool show) {
  auto [w, lock] = world().lock();
  RunningApplication* a = w.find(psn);
  if (a == nullptr) return kProcNotFound;
  // Already in the wanted state, so this succeeds without a record or an announcement: show true
  // with hidden false compares false to false.
  if (a->hidden == !show) return kNoErr;
  a->hidden = !show;
  const RunningApplication app = *a;
  w.record(
      w.actionFor(show ? ProcessWorldAction::Kind::Show : ProcessWorldAction::Kind::Hide, app));
  const bool own = psn == kCurrentProcessSerialNumber;
  // The event half is an empty job, because no application event is sent for hiding or showing.
  // Under ApplicationEventOnly observers therefore hear nothing of it.
  announce(
      w,
      [app, show, own] {
        postWorkspace(show ? kWorkspaceDidUnhideApplicationNotification
                           : kWorkspaceDidHideApplicationNotification,
                      app);
        if (own && !show) postOwn(kApplicationDidHideNotification);
      },
      [] {});
  // Hiding the front application hands the front to another, announced after the hide; showing one
  // does not bring it to the front.
  if (!show) passFrontOnLocked(w, psn);
  return kNoErr;
}

std::int32_t ProcessWorld::setFrontProcess(ProcessSerialNumber psn) {
  auto [w, lock] = world().lock();
  if (w.find(psn) == nullptr) return kProcNotFound;
  makeFrontLocked(w, psn);
  return kNoErr;
}

std::int32_t ProcessWorld::activateApplication(ProcessSerialNumber psn, std::uint32_t options) {
  auto [w, lock] = world().lock();
  if (w.find(psn) == nullptr) return kProcNotFound;
  makeFrontLocked(w, psn, options);
  return kNoErr;
}

namespace {

// The mode a launcher application toggles, if it is one.
std::optional<MissionControlMode> launcherMode(std::string_view bundleIdentifier) {
  const std::string folded = asciiLowercase(bundleIdentifier);
  if (folded == "com.apple.exposelauncher") return MissionControlMode::MissionControl;
  if (folded == "com.apple.launchpad.launcher") return MissionControlMode::Launchpad;
  return std::nullopt;
}

}  // namespace

RunningApplication ProcessWorld::launchApplication(const ApplicationDescription& description,
                                                   LaunchOptions options) {
  // A launcher gets a pid and a serial number but does not join the application list. It is
  // recorded as launched and terminated in one step and nothing is announced, so a second launch
  // toggles the mode again.
  if (auto mode = launcherMode(description.bundleIdentifier)) {
    RunningApplication launcher;
    {
      auto [w, lock] = world().lock();
      launcher.processIdentifier = w.allocatePid();
      launcher.processSerialNumber = {0, w.nextPsnLow++};
      launcher.description = description;
      launcher.launchDate = Clock::now();
      w.record(w.actionFor(ProcessWorldAction::Kind::Launch, launcher));
      w.record(w.actionFor(ProcessWorldAction::Kind::Terminate, launcher));
    }
    // Outside the world's lock: the modes look applications up.
    MissionControlModes::toggle(*mode);
    return launcher;
  }
  auto [w, lock] = world().lock();
  for (const RunningApplication& a : w.applications) {
    // A bundle path, when given, decides alone, and the identifier counts only without one. Two
    // copies with the same identifier at different paths can thus run side by side, while
    // launching either path again returns the running copy.
    const bool samePath =
        !description.bundlePath.empty() && a.description.bundlePath == description.bundlePath;
    const bool sameIdentifier = description.bundlePath.empty() &&
                                !description.bundleIdentifier.empty() &&
                                asciiLowercase(a.description.bundleIdentifier) ==
                                    asciiLowercase(description.bundleIdentifier);
    if (!samePath && !sameIdentifier) continue;
    const ProcessSerialNumber psn = a.processSerialNumber;
    // For a running application this is the whole effect of a launch; no Launch action is
    // recorded.
    if (options.activate) makeFrontLocked(w, psn);
    return *w.find(psn);
  }
  RunningApplication a;
  // The -1 keeps pid lookups from finding the application, so signals cannot reach it; its serial
  // number still works.
  a.processIdentifier = options.withoutKernelProcess ? -1 : w.allocatePid();
  a.processSerialNumber = {0, w.nextPsnLow++};
  a.description = description;
  a.launchDate = Clock::now();
  w.applications.push_back(a);
  // It has not been active yet, so it enters as the oldest. With F active and A just launched the
  // order is A, F, and the front would pass to F before A.
  w.activationOrder.insert(w.activationOrder.begin(), a.processSerialNumber);
  // Recorded even when the launch is not announced.
  w.record(w.actionFor(ProcessWorldAction::Kind::Launch, a));
  if (options.announce) {
    // Queued before the activation below, so observers hear of the launch first.
    announce(
        w, [a] { ProcessWorld::postLaunchNotification(a); },
        [a] { ProcessWorld::sendApplicationEvent(kEventAppLaunched, a); });
  }
  if (options.activate) {
    if (options.announce) {
      makeFrontLocked(w, a.processSerialNumber);
    } else {
      // A silent launch updates the order and the front by hand, because makeFrontLocked() would
      // record and announce the activation.
      std::erase(w.activationOrder, a.processSerialNumber);
      w.activationOrder.push_back(a.processSerialNumber);
      w.front = a.processSerialNumber;
    }
  }
  // Looked up again, since activation changes the listed entry and not the local copy.
  return *w.find(a.processSerialNumber);
}

bool ProcessWorld::terminate(ProcessSerialNumber psn) {
  auto [w, lock] = world().lock();
  return terminateLocked(w, psn);
}

std::int32_t ProcessWorld::sendAppleEvent(ProcessSerialNumber psn, std::uint32_t eventClass,
                                          std::uint32_t eventID, Value parameters) {
  auto [w, lock] = world().lock();
  // One action is filled in step by step, and each way out records it, failures included.
  ProcessWorldAction action;
  action.kind = ProcessWorldAction::Kind::AppleEvent;
  action.eventClass = eventClass;
  action.eventID = eventID;
  action.parameters = parameters;
  RunningApplication* a = w.find(psn);
  if (a == nullptr) {
    action.status = kProcNotFound;
    w.record(std::move(action));
    return kProcNotFound;
  }
  action.processIdentifier = a->processIdentifier;
  action.bundleIdentifier = a->description.bundleIdentifier;
  const std::string key = asciiLowercase(a->description.bundleIdentifier);
  // A configured status replaces the event's effect: the quit or activation below does not take
  // place, even if the status means success.
  if (auto it = w.eventStatuses.find({key, eventClass, eventID}); it != w.eventStatuses.end()) {
    action.status = it->second;
    w.record(std::move(action));
    return it->second;
  }
  // Recorded before the effect, so the event stands ahead of the activation it causes.
  w.record(std::move(action));
  // A quit event to the running program is recorded and answered with success but has no further
  // effect.
  if (eventClass == kCoreEventClass && eventID == kAEQuitApplication &&
      psn != kCurrentProcessSerialNumber) {
    QuitBehaviour behaviour;
    if (auto it = w.quitBehaviours.find(key); it != w.quitBehaviours.end()) behaviour = it->second;
    if (behaviour.response == QuitResponse::Terminate) {
      const std::uint64_t generation = w.generation;
      // The sender gets its answer before the process ends, even with zero latency, because the
      // termination is a separate job on the main queue.
      DispatchQueue::main()->after(behaviour.latency, [psn, generation] {
        auto [world2, lock2] = world().lock();
        // The generation is compared under the same lock as the termination, so no reset can fall
        // between them. If the process has ended meanwhile, terminateLocked() finds nothing and
        // returns false.
        if (world2.generation == generation) terminateLocked(world2, psn);
      });
    }
  } else if (eventClass == kMiscStandardsEventClass && eventID == kAEActivate) {
    makeFrontLocked(w, psn);
  }
  return kNoErr;
}

void ProcessWorld::setAppleEventStatus(std::string_view bundleIdentifier, std::uint32_t eventClass,
                                       std::uint32_t eventID, std::optional<std::int32_t> status) {
  auto [w, lock] = world().lock();
  const auto key = std::make_tuple(asciiLowercase(bundleIdentifier), eventClass, eventID);
  // Without a status the entry goes away and the event has its usual effect again.
  if (status) {
    w.eventStatuses[key] = *status;
  } else {
    w.eventStatuses.erase(key);
  }
}

void ProcessWorld::setQuitResponse(std::string_view bundleIdentifier, QuitResponse response,
                                   TimeInterval latency) {
  auto [w, lock] = world().lock();
  w.quitBehaviours[asciiLowercase(bundleIdentifier)] = {response, latency};
}

std::optional<std::filesystem::path> ProcessWorld::executablePathForProcessIdentifier(
    std::int32_t pid) {
  auto [w, lock] = world().lock();
  if (pid <= 0) return std::nullopt;
  if (RunningApplication* a = w.findPid(pid)) {
    // An application without a path gives none here; the kernel processes are not searched for the
    // same pid.
    if (a->description.executablePath.empty()) return std::nullopt;
    return a->description.executablePath;
  }
  if (auto it = w.kernelProcesses.find(pid); it != w.kernelProcesses.end()) return it->second;
  return std::nullopt;
}

void ProcessWorld::setKernelProcess(std::int32_t pid, std::filesystem::path executablePath) {
  auto [w, lock] = world().lock();
  // An empty path removes the process; a path for a pid of zero or below is ignored.
  if (executablePath.empty()) {
    w.kernelProcesses.erase(pid);
  } else if (pid > 0) {
    w.kernelProcesses[pid] = std::move(executablePath);
  }
}

// No real signal is sent. The result is an error number or 0, returned directly and not through
// errno.
int ProcessWorld::sendSignal(std::int32_t pid, int signal) {
  auto [w, lock] = world().lock();
  ProcessWorldAction action;
  action.kind = ProcessWorldAction::Kind::Signal;
  action.processIdentifier = pid;
  action.signal = signal;
  // pid 0 and negative pids would reach process groups or every process.
  if (pid <= 0 || signal < 0 || signal >= NSIG) {
    action.status = EINVAL;
    w.record(std::move(action));
    return EINVAL;
  }
  RunningApplication* a = w.findPid(pid);
  if (a == nullptr && !w.kernelProcesses.contains(pid)) {
    action.status = ESRCH;
    w.record(std::move(action));
    return ESRCH;
  }
  if (a != nullptr) action.bundleIdentifier = a->description.bundleIdentifier;
  // Recorded before the termination, so the Signal action precedes the Terminate action it leads
  // to.
  w.record(std::move(action));
  // Other signals are recorded without effect, and signal 0 so tells whether the pid exists. A
  // SIGTERM to the running program returns 0 too, but terminateLocked() refuses it and the program
  // stays listed.
  if (signal == SIGKILL || signal == SIGTERM) {
    if (a != nullptr) {
      terminateLocked(w, a->processSerialNumber);
    } else {
      w.kernelProcesses.erase(pid);
    }
  }
  return 0;
}

void ProcessWorld::setAnnouncementOrder(AnnouncementOrder order) {
  auto [w, lock] = world().lock();
  w.order = order;
}

AnnouncementOrder ProcessWorld::announcementOrder() {
  auto [w, lock] = world().lock();
  return w.order;
}

// Details that are unknown are left out instead of being set empty, so an observer can test for a
// key. An application without a kernel process has no pid entry, while both serial number halves
// are present in each case.
Value ProcessWorld::announcementUserInfo(const RunningApplication& a) {
  Value info = Value(Dictionary{});
  const ApplicationDescription& d = a.description;
  if (a.processIdentifier > 0)
    info.set("NSApplicationProcessIdentifier", static_cast<std::int64_t>(a.processIdentifier));
  if (!d.bundleIdentifier.empty()) info.set("NSApplicationBundleIdentifier", d.bundleIdentifier);
  if (!d.visibleName().empty()) info.set("NSApplicationName", d.visibleName());
  if (!d.bundlePath.empty()) info.set("NSApplicationPath", d.bundlePath.string());
  info.set("NSApplicationProcessSerialNumberHigh",
           static_cast<std::uint64_t>(a.processSerialNumber.highLongOfPSN));
  info.set("NSApplicationProcessSerialNumberLow",
           static_cast<std::uint64_t>(a.processSerialNumber.lowLongOfPSN));
  return info;
}

// Posts immediately, without looking at the announcement order; the order applies where a launch
// queues this call.
void ProcessWorld::postLaunchNotification(const RunningApplication& application) {
  postWorkspace(kWorkspaceDidLaunchApplicationNotification, application);
}

void ProcessWorld::postTerminateNotification(const RunningApplication& application) {
  postWorkspace(kWorkspaceDidTerminateApplicationNotification, application);
}

void ProcessWorld::sendApplicationEvent(std::uint32_t kind, const RunningApplication& application) {
  ApplicationEvent event;
  event.kind = kind;
  event.processSerialNumber = application.processSerialNumber;
  // Whatever pid stands for no kernel process, the event carries -1.
  event.kernelProcessID = application.processIdentifier > 0 ? application.processIdentifier : -1;
  ApplicationEventTarget::sendEvent(event);
}

std::vector<ProcessWorldAction> ProcessWorld::actionsForTesting() {
  auto [w, lock] = world().lock();
  return w.actions.entries();
}

void ProcessWorld::clearActionsForTesting() {
  auto [w, lock] = world().lock();
  w.actions.clear();
}

std::vector<ProcessWorld::StandardApplication> ProcessWorld::standardApplications(
    const std::filesystem::path& root) {
  auto make = [&root](std::string identifier, std::string name, std::string folder, bool agent,
                      bool runs, std::string displayName = {}) {
    StandardApplication s;
    s.description.bundleIdentifier = std::move(identifier);
    // Copied, not moved, because the two paths below are built from the same name.
    s.description.name = name;
    s.description.displayName = std::move(displayName);
    // The folders are relative, as an absolute one would replace the root. With root "/" the Dock
    // gets /System/Library/CoreServices/Dock.app and, inside it, Contents/MacOS/Dock.
    s.description.bundlePath = root / folder / (name + ".app");
    s.description.executablePath = s.description.bundlePath / "Contents" / "MacOS" / name;
    s.description.agent = agent;
    s.runsAtStart = runs;
    return s;
  };
  const std::string coreServices = "System/Library/CoreServices";
  return {
      make("com.apple.dock", "Dock", coreServices, true, true),
      make("com.apple.finder", "Finder", coreServices, false, true),
      make("com.apple.notificationcenterui", "NotificationCenter", coreServices, true, true,
           "Notification Center"),
      make("com.apple.systempreferences", "System Preferences", "Applications", false, false),
      make("com.apple.exposelauncher", "Mission Control", "Applications", false, false),
      make("com.apple.launchpad.launcher", "Launchpad", "Applications", false, false),
      make("com.apple.dashboardlauncher", "Dashboard", "Applications", false, false),
  };
}

void ProcessWorld::startStandardProcesses(const std::filesystem::path& root) {
  for (const StandardApplication& s : standardApplications(root)) {
    if (!s.runsAtStart) continue;
    // The launches are silent, and Finder ends up in front. Calling this again with the same root
    // adds no duplicates, since the applications are found by their bundle paths.
    launchApplication(
        s.description,
        {.activate = s.description.bundleIdentifier == "com.apple.finder", .announce = false});
  }
}

void ProcessWorld::resetForTesting() {
  auto [w, lock] = world().lock();
  resetLocked(w);
}

}  // namespace platform
