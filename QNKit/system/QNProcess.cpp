/*
 * Holds the identity and the changing state of one process record. The identity fields are filled
 * while initWithPID still has the record to itself, and are read without a lock afterwards. The
 * changing fields are guarded by mutex_, and their setters open the key-value scope before taking
 * the lock, so that observers run after it is released. A state change is also passed as an event
 * to the record's manager, and look-ups by pid or bundle identifier go to the shared manager.
 */
#include "QNKit/system/QNProcess.h"

#include <utility>

#include "QNKit/system/QNProcessManager.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ipc/ProcessTable.h"

namespace {

// Gives null for a number outside the four states.
const char* stateText(std::uint64_t state) {
  switch (state) {
    case QNProcessStateUnknown:
      return "unknown";
    case QNProcessStateRunning:
      return "running";
    case QNProcessStateTerminating:
      return "terminating";
    case QNProcessStateTerminated:
      return "terminated";
    default:
      return nullptr;
  }
}

}  // namespace

const std::shared_ptr<platform::Class>& QNProcess::runtimeClass() {
  using P = QNProcess;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<P>("QNProcess", platform::Class::root())
          .property(
              "state", "TQ,R", [](const P& p) { return platform::Value(p.state()); }, nullptr,
              false)
          .property(
              "running", "TB,R", [](const P& p) { return platform::Value(p.running()); }, nullptr,
              false)
          .property(
              "active", "TB,R", [](const P& p) { return platform::Value(p.active()); }, nullptr,
              false)
          .property(
              "hidden", "TB,R", [](const P& p) { return platform::Value(p.hidden()); }, nullptr,
              false)
          .commit();
  return cls;
}

std::shared_ptr<QNProcess> QNProcess::init() {
  runtimeClass();
  return std::shared_ptr<QNProcess>(new QNProcess);
}

std::shared_ptr<QNProcess> QNProcess::initWithPID(
    std::int32_t pid, std::optional<std::string> name, std::optional<std::string> localizedName,
    std::optional<std::string> bundleIdentifier, std::optional<platform::URL> url,
    std::optional<platform::RunningApplication> runningApplication, std::shared_ptr<QNApp> app) {
  auto record = init();
  record->pid_ = pid;
  record->name_ = std::move(name);
  record->localizedName_ = std::move(localizedName);
  record->bundleIdentifier_ = std::move(bundleIdentifier);
  record->url_ = std::move(url);
  record->app_ = std::move(app);
  // Taken for every record, application or not. It stays invalid when the process cannot be held,
  // and the manager's makeRecord then drops the record.
  record->processDescriptor_ = platform::ProcessTable::openProcessDescriptor(pid);
  if (runningApplication) {
    record->isApp_ = true;
    const auto psn = runningApplication->processSerialNumber;
    const auto front = platform::ProcessWorld::frontProcess();
    // Compared by serial number. Without a front process the record starts inactive.
    record->active_ = front && *front == psn;
    record->hidden_ = !platform::ProcessWorld::isProcessVisible(psn);
    const platform::Value info = platform::ProcessWorld::processInformation(psn);
    // Without process information all three flags below stay false, so such an application does
    // not count as docked either.
    if (info) {
      record->isUIElement_ = info["LSUIElement"].boolValue();
      // An application is docked only if it is neither a UI element nor background only. With
      // LSUIElement true, isUIElement_ becomes true and isDocked_ false.
      record->isBackgroundOnly_ =
          info["LSBackgroundOnly"].boolValue() ||
          (info["FileType"].isString() && info["FileType"].asString() == "XPC!");
      record->isDocked_ = !record->isUIElement_ && !record->isBackgroundOnly_;
    }
  }
  record->runningApplication_ = std::move(runningApplication);
  // Set directly rather than through setState: the record has no manager yet, and a new record
  // should not announce a change.
  record->running_ = true;
  record->state_ = QNProcessStateRunning;
  return record;
}

std::shared_ptr<QNProcess> QNProcess::processWithPID(std::int32_t pid) {
  return QNProcessManager::sharedManager()->processWithPID(pid);
}

std::vector<std::shared_ptr<QNProcess>> QNProcess::processesWithBundleIdentifier(
    const std::string& bundleIdentifier) {
  return QNProcessManager::sharedManager()->processesWithBundleIdentifier(bundleIdentifier);
}

platform::Value QNProcess::processInformationDictionaryForPID(std::int32_t pid) {
  platform::ProcessSerialNumber psn;
  if (!processSerialNumber(&psn, pid)) return platform::Value();
  return platform::ProcessWorld::processInformation(psn);
}

// On failure *psn is left untouched.
bool QNProcess::processSerialNumber(platform::ProcessSerialNumber* psn, std::int32_t pid) {
  if (psn == nullptr) return false;
  auto found = platform::ProcessWorld::processForProcessIdentifier(pid);
  if (!found) return false;
  *psn = *found;
  return true;
}

bool QNProcess::processSerialNumber(platform::ProcessSerialNumber* psn) const {
  return processSerialNumber(psn, pid_);
}

// This getter and the three below lock for themselves, and std::mutex is not recursive, so they
// must not be called with mutex_ held.
std::uint64_t QNProcess::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool QNProcess::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool QNProcess::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool QNProcess::hidden() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

std::optional<platform::RunningApplication> QNProcess::runningApplication() {
  {
    std::lock_guard lock(mutex_);
    // A record that is no longer running is not looked up, since its pid may already name another
    // process.
    if (runningApplication_ || !running_) return runningApplication_;
  }
  auto found = platform::ProcessWorld::applicationWithProcessIdentifier(pid_);
  std::lock_guard lock(mutex_);
  // The look-up ran without the lock, so another thread may have stored a result meanwhile. The
  // first one stored is kept.
  if (!runningApplication_) runningApplication_ = std::move(found);
  return runningApplication_;
}

void QNProcess::setManager(const std::shared_ptr<QNProcessManager>& manager) {
  std::lock_guard lock(mutex_);
  manager_ = manager;
}

void QNProcess::setState(std::uint64_t state) {
  std::shared_ptr<QNProcessManager> manager;
  {
    std::lock_guard lock(mutex_);
    // Setting the same state again announces nothing and sends no event.
    if (state_ == state) return;
    manager = manager_.lock();
  }
  {
    platform::KeyValueChangeScope scope(*this, "state");
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  {
    platform::KeyValueChangeScope scope(*this, "running");
    std::lock_guard lock(mutex_);
    // Terminating still counts as running. Going from 1 to 2 keeps this true, and going to 3 makes
    // it false. The key is announced in both cases.
    running_ = state == QNProcessStateRunning || state == QNProcessStateTerminating;
  }
  // The manager is held weakly, so a record without one, or one that outlived it, reports through
  // the shared manager.
  if (!manager) manager = QNProcessManager::sharedManager();
  // Sent last, so that handlers see both state and running updated.
  manager->sendEvent(QNProcessEventStateChanged,
                     std::static_pointer_cast<QNProcess>(shared_from_this()));
}

void QNProcess::setActive(bool active) {
  platform::KeyValueChangeScope scope(*this, "active");
  // An active process is never left hidden: activating a hidden one first shows it. The nested
  // call comes before the lock because it takes the same mutex. It does not recurse further, since
  // setHidden(false) never calls back.
  if (active && hidden()) setHidden(false);
  std::lock_guard lock(mutex_);
  active_ = active;
}

void QNProcess::setHidden(bool hidden) {
  platform::KeyValueChangeScope scope(*this, "hidden");
  // The counterpart of the rule in setActive: hiding the active process first makes it inactive,
  // ending with active 0 and hidden 1.
  if (hidden && active()) setActive(false);
  std::lock_guard lock(mutex_);
  hidden_ = hidden;
}

std::string QNProcess::description() const {
  const std::string base = platform::Object::description();
  const platform::Value name =
      localizedName_ ? platform::Value(*localizedName_) : platform::Value();
  // The state and the flags are read under separate locks, so a change made meanwhile can show in
  // one and not in another.
  const char* text = stateText(state());
  return platform::format("<%@ - %@ (pid: %d), state: %@, running: %d, active: %d, hidden: %d>",
                          base, name, pid_, text, running(), active(), hidden());
}
