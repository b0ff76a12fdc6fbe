/*
 * Keeps a map from user pid to conflict record in step with the users of a mediator. A change of
 * the preferred access reaches observeValueForKeyPath, which arms a timer by way of the main
 * queue; the timer runs checkForConflictingApps, which asks the listener about the users, adds
 * records for new conflicts and removes those that no longer hold. The map is what a check
 * compares with, so a conflict is reported when it enters or leaves the map, not at every check.
 */
#include "QNKit/system/QNConflictManager.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/NSCategories/QNAbsoluteTimeFire.h"
#include "platform/core/Log.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace {

using ConflictOperation = QNConflictManagerDelegateOperation;

constexpr const char* kPreferredAccessKey = "preferredAccess";
constexpr platform::TimeInterval kCheckDelay = 1.0;

}  // namespace

std::shared_ptr<QNConflictManager> QNConflictManager::initWithMediator(
    const std::shared_ptr<QNResourceMediator>& mediator,
    const std::shared_ptr<QNConflictManagerDelegate>& delegate) {
  // The manager needs a shared owner before setMediator runs, because registering as an observer
  // calls shared_from_this; that is why the constructor does not register.
  auto manager = std::make_shared<QNConflictManager>(Private{});
  manager->setMediator(mediator);
  manager->setDelegate(delegate);
  return manager;
}

QNConflictManager::~QNConflictManager() {
  if (mediator_)
    platform::KeyValueObserving::removeObserver(*mediator_, this, kPreferredAccessKey, this);
  invalidateCheckTimer();
}

// Leaves the old mediator before taking the new one, or the old one's changes would still schedule
// checks. Records stay as they are until the next check, which ends those with no conflicting user
// in the new mediator; with a null mediator it ends them all.
void QNConflictManager::setMediator(const std::shared_ptr<QNResourceMediator>& mediator) {
  if (mediator_)
    platform::KeyValueObserving::removeObserver(*mediator_, this, kPreferredAccessKey, this);
  mediator_ = mediator;
  if (mediator_) {
    platform::KeyValueObserving::addObserver(
        mediator_, std::static_pointer_cast<QNConflictManager>(shared_from_this()),
        kPreferredAccessKey,
        platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld, this);
  }
}

void QNConflictManager::observeValueForKeyPath(const std::string& keyPath,
                                               const std::shared_ptr<platform::Object>& object,
                                               const platform::KeyValueChange& change,
                                               const void* context) {
  (void)object, (void)change;
  // The context given at registration is the manager's own address, which tells this observation
  // from others on the same key.
  if (context != this || keyPath != kPreferredAccessKey) return;
  setNeedsCheckForConflictingApps(true);
}

std::shared_ptr<QNConflictManagerApp> QNConflictManager::appForUserPID(std::int32_t pid) const {
  auto it = conflictingAppsByPID_.find(pid);
  return it == conflictingAppsByPID_.end() ? nullptr : it->second;
}

std::shared_ptr<QNConflictManagerDelegate> QNConflictManager::responder(
    ConflictOperation operation) const {
  auto listener = delegate_.lock();
  // The returned pointer keeps the listener alive through the call made with it.
  return listener && listener->respondsToConflictManagerOperation(operation) ? listener : nullptr;
}

void QNConflictManager::invalidateCheckTimer() {
  if (auto timer = std::exchange(checkTimer_, nullptr)) timer->invalidate();
}

void QNConflictManager::setNeedsCheckForConflictingApps(bool needed) {
  std::weak_ptr<QNConflictManager> weak =
      std::static_pointer_cast<QNConflictManager>(shared_from_this());
  platform::DispatchQueue::main()->async([weak, needed] {
    auto self = weak.lock();
    if (!self) return;
    self->invalidateCheckTimer();
    if (!needed) return;
    // A wall-clock date: a check due during sleep runs when the machine wakes.
    self->checkTimer_ = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(
        platform::Clock::now() + kCheckDelay,
        [weak](const std::shared_ptr<platform::Timer>& timer) {
          timer->invalidate();
          if (auto manager = weak.lock()) manager->checkForConflictingApps();
        },
        platform::kRunLoopCommonModes);
  });
}

bool QNConflictManager::isUserConflicting(const std::shared_ptr<QNResourceUser>& user) {
  auto listener = responder(ConflictOperation::IsResourceUserAppConflicting);
  return listener && listener->conflictManagerIsResourceUserAppConflicting(*this, user);
}

void QNConflictManager::checkForConflictingApps() {
  // Starts with every recorded pid and strikes out those still in conflict; what remains has
  // ended. With records for 10 and 20 and conflicting users 20 and 30, the check reports 30 as
  // found, then 10 as ended, and says nothing of 20.
  std::set<std::int32_t> endingCandidates;
  for (const auto& [pid, app] : conflictingAppsByPID_) endingCandidates.insert(pid);
  invalidateCheckTimer();

  const auto users =
      mediator_ ? mediator_->users() : std::vector<std::shared_ptr<QNResourceUser>>{};
  for (const auto& user : users) {
    if (!user || !isUserConflicting(user)) continue;
    const std::int32_t pid = user->pid();
    endingCandidates.erase(pid);
    if (conflictingAppsByPID_.contains(pid)) continue;
    std::optional<std::string> localizedName;
    if (auto running = user->runningApplication())
      localizedName = running->description.visibleName();
    auto app = QNConflictManagerApp::appForUserPID(pid, localizedName);
    if (!app) {
      // A pid naming a process group or every process: never a record.
      platform::log("QNConflictManager: refusing user with pid " + std::to_string(pid));
      continue;
    }
    // Stored before the listener is told, so a look-up from its callback finds the record.
    conflictingAppsByPID_[pid] = app;
    if (auto listener = responder(ConflictOperation::ConflictFoundWithApp))
      listener->conflictManagerConflictFoundWithApp(*this, app);
  }
  for (std::int32_t pid : endingCandidates) {
    auto it = conflictingAppsByPID_.find(pid);
    // The listener may have run a check of its own from a callback and removed this record
    // already.
    if (it == conflictingAppsByPID_.end()) continue;
    auto app = std::move(it->second);
    conflictingAppsByPID_.erase(it);
    if (auto listener = responder(ConflictOperation::ConflictEndedWithApp))
      listener->conflictManagerConflictEndedWithApp(*this, app);
  }
}
