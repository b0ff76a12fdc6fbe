/*
 * Keeps one record for each process it could hold, by comparing the system's pid list with the set
 * it already knows. Workspace notices of launches and ends start such a comparison, as do callers
 * asking for the list or for an unknown pid, while notices of activation and hiding change single
 * records. Changes go out as key-value announcements and as events to handlers chosen by mask. The
 * recursive procLock_ guards the records, the cached list, the active process and the handlers,
 * and is often taken again by methods called while it is held.
 */
#include "QNKit/system/QNProcessManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/core/AsciiCase.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/ProcessTable.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationNames.h"

namespace {

constexpr const char* kRunningProcessesKey = "runningProcesses";
constexpr const char* kActiveProcessKey = "activeProcess";
// In seconds: how long a process may count as terminating before it is taken to have stayed.
constexpr platform::TimeInterval kPendingTerminationWindow = 5.0;

// Holds the manager's recursive lock for a scope (when it could be taken).
class ProcLock {
 public:
  // Taking the lock can fail, so code that must not run unguarded checks held() first.
  explicit ProcLock(qn_lock_t* lock) : lock_(lock), held_(qn_lock_lock(lock)) {}
  ~ProcLock() { release(); }
  ProcLock(const ProcLock&) = delete;
  ProcLock& operator=(const ProcLock&) = delete;
  bool held() const { return held_; }
  // Clears held_, so the destructor does not unlock a second time after an early release.
  void release() {
    if (held_) qn_lock_unlock(lock_);
    held_ = false;
  }

 private:
  qn_lock_t* lock_;
  bool held_;
};

// Turns empty text into no value, so that later tests for a missing name or identifier need only
// one form.
std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNProcessManager::runtimeClass() {
  using M = QNProcessManager;
  // Only the active process is registered as a property. Changes of "runningProcesses" are
  // announced by hand in _updateFromPIDList.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<M>("QNProcessManager", platform::Class::root())
          .property(
              kActiveProcessKey, "T@\"QNProcess\",R",
              [](const M& m) { return platform::Value(m.activeProcess()); }, nullptr, false)
          .commit();
  return cls;
}

std::shared_ptr<QNProcessManager> QNProcessManager::sharedManager() {
  // Its records describe the host it was made on; tests get a fresh one.
  static platform::NoDestructor<platform::SharedInstanceSlot<QNProcessManager>> slot;
  return slot->get([] { return create(); });
}

std::shared_ptr<QNProcessManager> QNProcessManager::create() {
  runtimeClass();
  QNProcess::runtimeClass();
  std::shared_ptr<QNProcessManager> manager(new QNProcessManager);
  // Separate from the constructor because start() needs shared_from_this().
  manager->start();
  return manager;
}

QNProcessManager::QNProcessManager() {
  // Must be recursive: _updateFromPIDList holds it while setState leads to sendEvent, which locks
  // again on the same thread.
  qn_lock_init(&procLock_, qn_lock_type_recursive);
  procArgMax_ = platform::ProcessTable::argumentMax();
}

QNProcessManager::~QNProcessManager() {
  auto& workspace = platform::NotificationCenter::workspaceCenter();
  // The blocks hold the manager weakly, so a notification delivered meanwhile finds no manager and
  // does nothing.
  for (auto token : workspaceObservers_) workspace.removeObserver(token);
  qn_lock_destroy(&procLock_);
}

void QNProcessManager::start() {
  // Comes before the first update, which opens a descriptor for each process it records.
  platform::ProcessTable::allowDescriptorsForEveryProcess();
  std::weak_ptr<QNProcessManager> weak =
      std::static_pointer_cast<QNProcessManager>(shared_from_this());
  auto& workspace = platform::NotificationCenter::workspaceCenter();
  for (const char* name : {platform::kWorkspaceDidHideApplicationNotification,
                           platform::kWorkspaceDidUnhideApplicationNotification,
                           platform::kWorkspaceDidActivateApplicationNotification}) {
    workspaceObservers_.push_back(workspace.addObserver(
        name, nullptr,
        [weak](const platform::Notification& n) {
          if (auto self = weak.lock()) self->_handleApplicationNotification(n);
        },
        this));
  }
  // The workspace's list of running applications changes with each launch
  // and termination.
  for (const char* name : {platform::kWorkspaceDidLaunchApplicationNotification,
                           platform::kWorkspaceDidTerminateApplicationNotification}) {
    workspaceObservers_.push_back(workspace.addObserver(
        name, nullptr,
        [weak](const platform::Notification&) {
          if (auto self = weak.lock()) self->_updateFromPIDList();
        },
        this));
  }
  // The records must exist before the front process is matched to one of them. This first fill
  // sends no launch events.
  _updateFromPIDList();
  setActiveProcess(_pollActiveApplication());
}

std::shared_ptr<QNProcess> QNProcessManager::makeRecord(std::int32_t pid) {
  std::optional<std::string> name = platform::ProcessTable::processName(pid);
  std::optional<platform::RunningApplication> application =
      platform::ProcessWorld::applicationWithProcessIdentifier(pid);
  // The process table's name stands in unless the application offers a visible one.
  std::optional<std::string> localizedName = name;
  std::optional<std::string> bundleIdentifier;
  std::optional<platform::URL> url;
  if (application) {
    if (auto visible = nonEmpty(application->description.visibleName())) localizedName = visible;
    bundleIdentifier = nonEmpty(application->description.bundleIdentifier);
    if (!application->description.bundlePath.empty())
      url = platform::URL::fileURLWithPath(application->description.bundlePath.string());
  }
  // An application is located by its bundle, anything else by its executable file. The URL stays
  // empty when neither path is known.
  if (!url) {
    if (auto path = platform::ProcessTable::executablePath(pid))
      url = platform::URL::fileURLWithPath(path->string());
  }
  std::shared_ptr<QNApp> app;
  // Made before the call below, which moves the URL and the identifier away.
  if (url && bundleIdentifier) app = QNApp::appWithURL(*url, bundleIdentifier, true);
  auto record = QNProcess::initWithPID(pid, std::move(name), std::move(localizedName),
                                       std::move(bundleIdentifier), std::move(url),
                                       std::move(application), std::move(app));
  // A process that ended before it could be held gets no record.
  if (!record->holdsProcess()) return nullptr;
  // Ties the record to this manager, so that its state events come here and not to the shared one.
  record->setManager(std::static_pointer_cast<QNProcessManager>(shared_from_this()));
  return record;
}

void QNProcessManager::_updateFromPIDList() {
  const std::vector<pid_t> pids = platform::ProcessTable::processIdentifiers();
  // An empty list is taken as a failed read. Going on would mark every known process as
  // terminated.
  if (pids.empty()) return;
  ProcLock lock(&procLock_);
  // The lock admits a handler that asks for an update on the same thread. The flag turns that
  // nested pass away while the launch and termination events below are being sent.
  if (!lock.held() || skipUpdatePIDList_) return;

  const bool firstUpdate = pidsSet_.empty();
  bool changed = false;
  // Announces the coming change once per pass but raises the seed for each change. Two launches
  // and one end give one announcement and a seed higher by 3, which makes runningProcesses()
  // rebuild its list.
  auto noteChange = [&] {
    if (!changed) platform::KeyValueObserving::willChangeValueForKey(*this, kRunningProcessesKey);
    changed = true;
    ++processesSeed_;
  };
  std::set<std::int32_t> seen;
  std::vector<std::shared_ptr<QNProcess>> launched;
  for (pid_t pid : pids) {
    seen.insert(pid);
    if (pidsSet_.count(pid) != 0) continue;
    auto record = makeRecord(pid);
    // The pid is not added to the known set, so the next update tries it again if it is still
    // listed.
    if (!record) continue;
    processesByPID_[pid] = record;
    pidsSet_.insert(pid);
    noteChange();
    if (!firstUpdate) launched.push_back(std::move(record));
  }
  std::vector<std::int32_t> gone;
  // Both ranges must be sorted for this. With 1, 40 and 77 known and 1, 77 and 90 listed, 90 has
  // been added above and only 40 comes out as gone.
  std::set_difference(pidsSet_.begin(), pidsSet_.end(), seen.begin(), seen.end(),
                      std::back_inserter(gone));
  std::vector<std::shared_ptr<QNProcess>> terminated;
  for (std::int32_t pid : gone) {
    // The map and the set change together, so the entry exists. The local pointer keeps the record
    // alive for the event sent after it is erased.
    auto record = processesByPID_[pid];
    record->setState(QNProcessStateTerminated);
    processesByPID_.erase(pid);
    pidsSet_.erase(pid);
    noteChange();
    terminated.push_back(std::move(record));
  }
  if (!changed) return;
  // The lock stays held from here to the end, so handlers run under it. A handler that waits for
  // another thread which needs this manager would block both.
  sendEvent(QNProcessEventListChanged, nullptr);
  platform::KeyValueObserving::didChangeValueForKey(*this, kRunningProcessesKey);
  skipUpdatePIDList_ = true;
  for (const auto& record : launched) sendEvent(QNProcessEventLaunched, record);
  for (const auto& record : terminated) sendEvent(QNProcessEventTerminated, record);
  skipUpdatePIDList_ = false;
}

std::vector<std::shared_ptr<QNProcess>> QNProcessManager::runningProcesses() {
  _updateFromPIDList();
  // Taken after the update, which locks for itself. The cached list is rebuilt only if the seed or
  // the count has moved, and callers get a copy.
  ProcLock lock(&procLock_);
  if (!lock.held()) return {};
  if (runningProcessesSeed_ != processesSeed_ ||
      runningProcesses_.size() != processesByPID_.size()) {
    runningProcesses_.clear();
    for (const auto& [pid, record] : processesByPID_) runningProcesses_.push_back(record);
    runningProcessesSeed_ = processesSeed_;
  }
  return runningProcesses_;
}

std::shared_ptr<QNProcess> QNProcessManager::processWithPID(std::int32_t pid) {
  // The first try uses the records at hand, and only a miss causes an update and a second try. A
  // known pid is therefore returned without checking that its process still runs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      ProcLock lock(&procLock_);
      if (!lock.held()) return nullptr;
      if (auto it = processesByPID_.find(pid); it != processesByPID_.end()) return it->second;
    }
    if (attempt == 0) _updateFromPIDList();
  }
  return nullptr;
}

std::vector<std::shared_ptr<QNProcess>> QNProcessManager::processesWithBundleIdentifier(
    const std::string& bundleIdentifier) {
  // Case is ignored for ASCII letters, so "com.Example.App" finds "com.example.app".
  const std::string wanted = platform::asciiLowercase(bundleIdentifier);
  std::vector<std::shared_ptr<QNProcess>> found;
  for (const auto& record : runningProcesses()) {
    if (record->bundleIdentifier() &&
        platform::asciiLowercase(*record->bundleIdentifier()) == wanted)
      found.push_back(record);
  }
  return found;
}

std::vector<std::shared_ptr<QNProcess>> QNProcessManager::processesForApps(
    const std::vector<std::shared_ptr<QNApp>>& apps) {
  std::vector<std::shared_ptr<QNProcess>> found;
  // Results follow the order of the apps, and an app listed twice yields its processes twice. Null
  // entries and apps without an identifier are skipped.
  for (const auto& app : apps) {
    auto identifier = app ? app->bundleIdentifier() : std::nullopt;
    if (!identifier) continue;
    for (auto& record : processesWithBundleIdentifier(*identifier))
      found.push_back(std::move(record));
  }
  return found;
}

std::shared_ptr<QNProcess> QNProcessManager::activeProcess() const {
  ProcLock lock(&procLock_);
  return activeProcess_;
}

void QNProcessManager::setActiveProcess(std::shared_ptr<QNProcess> process) {
  // Declared before the scope, so the lock is still held when observers are told. They can read
  // activeProcess() on this thread because the lock is recursive.
  ProcLock lock(&procLock_);
  platform::KeyValueChangeScope scope(*this, kActiveProcessKey);
  activeProcess_ = std::move(process);
}

std::shared_ptr<QNProcessManagerEventHandlerEntry> QNProcessManager::addEventHandler(
    QNProcessManagerEventHandler handler, std::uint64_t eventMask, const void* owner) {
  // An empty handler is not registered. Otherwise the returned entry is what
  // removeEventHandlerEntry needs, as it matches by pointer.
  if (!handler) return nullptr;
  auto entry =
      std::make_shared<QNProcessManagerEventHandlerEntry>(owner, eventMask, std::move(handler));
  ProcLock lock(&procLock_);
  eventHandlerEntries_.push_back(entry);
  return entry;
}

void QNProcessManager::removeEventHandlerEntry(
    const std::shared_ptr<QNProcessManagerEventHandlerEntry>& entry) {
  ProcLock lock(&procLock_);
  std::erase(eventHandlerEntries_, entry);
}

void QNProcessManager::removeEventHandlersWithOwner(const void* owner) {
  ProcLock lock(&procLock_);
  // The owner is only compared, never dereferenced, and all of its entries go at once.
  std::erase_if(eventHandlerEntries_, [owner](const auto& entry) { return entry->owner == owner; });
}

void QNProcessManager::sendEvent(std::uint64_t event, const std::shared_ptr<QNProcess>& process) {
  std::vector<std::shared_ptr<QNProcessManagerEventHandlerEntry>> entries;
  {
    ProcLock lock(&procLock_);
    if (!lock.held()) return;
    // An entry is chosen if its mask holds every bit of the event: a mask of 24 receives event 16,
    // a mask of 8 does not. The copy lets handlers add or remove entries during the calls. An
    // added one starts with a later event, and a removed one may still get this one.
    for (const auto& entry : eventHandlerEntries_)
      if ((entry->eventMask & event) == event) entries.push_back(entry);
  }
  auto self = std::static_pointer_cast<QNProcessManager>(shared_from_this());
  for (const auto& entry : entries)
    if (entry->handler) entry->handler(self, entry->owner, event, process);
}

void QNProcessManager::notifyOfPendingTerminationOfProcess(
    const std::shared_ptr<QNProcess>& process) {
  if (!process) return;
  ProcLock lock(&procLock_);
  // A process already terminating is left alone, so a repeated quit does not start a second
  // window.
  if (!lock.held() || !process->running() || process->state() == QNProcessStateTerminating) return;
  process->setState(QNProcessStateTerminating);
  std::weak_ptr<QNProcessManager> weak =
      std::static_pointer_cast<QNProcessManager>(shared_from_this());
  // If the end is noticed after 3 s, running is false at 5 s and nothing happens. If the process
  // is still there, for instance because its user declined to quit, it returns to state 1. The
  // block keeps the record alive, but not the manager.
  platform::DispatchQueue::main()->after(kPendingTerminationWindow, [weak, process] {
    auto self = weak.lock();
    if (!self) return;
    ProcLock again(&self->procLock_);
    if (again.held() && process->running()) process->setState(QNProcessStateRunning);
  });
}

void QNProcessManager::_handleApplicationNotification(const platform::Notification& notification) {
  const platform::Value pidValue = notification.userInfo["NSApplicationProcessIdentifier"];
  if (!pidValue.isNumber()) return;
  const auto pid = static_cast<std::int32_t>(pidValue.integerValue());
  if (notification.name == platform::kWorkspaceDidActivateApplicationNotification) {
    ProcLock lock(&procLock_);
    // Repeated notices for the process already active are dropped, so no second event is sent.
    if (activeProcess_ && activeProcess_->pid() == pid) return;
    // The old record is cleared before the new one is set, so that two records are not active at
    // once.
    if (activeProcess_) activeProcess_->setActive(false);
    // May run an update to find a process just launched. If there is still no record, the active
    // process becomes null and the event is sent with a null process.
    auto record = processWithPID(pid);
    if (record) record->setActive(true);
    setActiveProcess(record);
    sendEvent(QNProcessEventActivated, record);
    return;
  }
  const bool hide = notification.name == platform::kWorkspaceDidHideApplicationNotification;
  if (!hide && notification.name != platform::kWorkspaceDidUnhideApplicationNotification) return;
  ProcLock lock(&procLock_);
  std::shared_ptr<QNProcess> record;
  // Looks only at known records, without an update. An unknown process can be passed over, since
  // its record reads the hidden state when it is made.
  if (auto it = processesByPID_.find(pid); it != processesByPID_.end()) record = it->second;
  if (!record) return;
  // Hiding also clears the record's active flag, but activeProcess_ stays until another activation
  // arrives.
  record->setHidden(hide);
  sendEvent(QNProcessEventHiddenChanged, record);
}

// Goes from the front process's serial number to its pid and then to its record, giving null if a
// step fails. It is used for the starting value, which activation notices then keep current.
std::shared_ptr<QNProcess> QNProcessManager::_pollActiveApplication() {
  auto front = platform::ProcessWorld::frontProcess();
  if (!front) return nullptr;
  auto pid = platform::ProcessWorld::processIdentifierForProcess(*front);
  if (!pid || *pid <= 0) return nullptr;
  return processWithPID(*pid);
}
