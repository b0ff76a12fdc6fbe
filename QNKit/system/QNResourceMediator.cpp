/*
 * Negotiates with peer processes over one resource by notifications and turns the outcome into
 * open or release calls on a listener. A change of wish, of pressure or of a peer's state leads to
 * considerRequestingAccess, which either asks the users that block the wish or queues the change
 * itself. Peer messages enter through handleMediatorNotification, which updates user records,
 * answers requests or acts on answers. Access changes wait their turn in the command queue, and a
 * granted one reports back through setActualAccess. Timers, observers and queued commands hold the
 * mediator weakly, so none of them keeps it alive.
 */
#include "QNKit/system/QNResourceMediator.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/host/DeviceStatus.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/ProcessExitWatch.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"

namespace {

using Kind = QNResourceMediationMessageKind;
using Operation = QNResourceMediatorDelegateOperation;
using P = QNResourceMediationProtocol;

// Seconds between the scan and the first re-evaluation that does not depend on a peer. Peers have
// this time to answer with their status; if none does, this timer is what takes up a wish set
// before activation.
constexpr platform::TimeInterval kMediatorReevaluationDelay = 0.2;

// Both registration and removal walk this list, so a kind added here is observed and released in
// step.
constexpr std::array<Kind, 4> kMediatorMessageKinds = {Kind::Scan, Kind::Status,
                                                       Kind::AccessRequest, Kind::AccessResponse};

constexpr std::array<const char*, 3> kMediatorApplicationNotifications = {
    platform::kApplicationWillTerminateNotification,
    platform::kApplicationDidBecomeActiveNotification,
    platform::kApplicationWillResignActiveNotification,
};

}  // namespace

void QNResourceMediatorDelegate::resourceMediatorSetApplicationAccessForResource(
    QNResourceMediator&, std::uint64_t access, const std::shared_ptr<QNResourceUser>&,
    AccessCompletion completion) {
  // The command queue waits for this completion before it starts the next change, so even a
  // listener that performs nothing has to answer.
  if (completion) completion(QNResourceMediator::resultWithoutListener(access));
}

std::shared_ptr<QNResourceMediator> QNResourceMediator::initMediatorForResourceWithIdentifier(
    std::string resourceIdentifier, std::weak_ptr<QNResourceMediatorDelegate> delegate) {
  // The constructor is public only for make_shared; its Private argument keeps outside callers on
  // this factory. Shared ownership matters because weakSelf() relies on shared_from_this().
  return std::make_shared<QNResourceMediator>(Private{}, std::move(resourceIdentifier),
                                              std::move(delegate));
}

QNResourceMediator::QNResourceMediator(Private, std::string resourceIdentifier,
                                       std::weak_ptr<QNResourceMediatorDelegate> delegate)
    : resourceIdentifier_(std::move(resourceIdentifier)),
      delegate_(std::move(delegate)),
      pid_(static_cast<std::int32_t>(::getpid())) {}

QNResourceMediator::~QNResourceMediator() {
  // The inactive path of setActive never calls weakSelf(), which matters here: no shared owner is
  // left once the destructor runs.
  deactivate();
  platform::RecursiveMutexLock lock(mutex_);
  // Deactivation leaves the workspace observation in place, so it is removed here, once for the
  // whole life of the mediator.
  if (terminationObserver_)
    platform::NotificationCenter::workspaceCenter().removeObserver(*terminationObserver_);
}

std::weak_ptr<QNResourceMediator> QNResourceMediator::weakSelf() {
  return std::static_pointer_cast<QNResourceMediator>(shared_from_this());
}

std::uint64_t QNResourceMediator::resultWithoutListener(std::uint64_t access) {
  return access == QNResourceAccessNone
             ? kQNResourceAccessResultGranted
             : static_cast<std::uint64_t>(platform::kDeviceStatusUnsupported);
}

std::string QNResourceMediator::description() const {
  return platform::format(
      "<QNResourceMediator %@: pid %d, preferred %lu, actual %lu, pressure %lu>",
      resourceIdentifier_, pid(), preferredAccess(), actualAccess(), accessPressure());
}

// MARK: Properties

platform::Value QNResourceMediator::representedObject() const {
  platform::RecursiveMutexLock lock(mutex_);
  return representedObject_;
}

void QNResourceMediator::setRepresentedObject(platform::Value object) {
  platform::RecursiveMutexLock lock(mutex_);
  representedObject_ = std::move(object);
}

void QNResourceMediator::setDelegate(std::weak_ptr<QNResourceMediatorDelegate> delegate) {
  delegate_ = std::move(delegate);
}

std::int32_t QNResourceMediator::pid() const {
  platform::RecursiveMutexLock lock(mutex_);
  return pid_;
}

void QNResourceMediator::setPid(std::int32_t pid) {
  platform::RecursiveMutexLock lock(mutex_);
  pid_ = pid;
}

bool QNResourceMediator::isActive() const {
  platform::RecursiveMutexLock lock(mutex_);
  return active_;
}

// Both levels are atomic, so they can be read without the lock. Two reads in a row may still come
// from different moments unless the caller rules out changes in between.
std::uint64_t QNResourceMediator::preferredAccess() const { return preferredAccess_.load(); }
std::uint64_t QNResourceMediator::actualAccess() const { return actualAccess_.load(); }

std::uint64_t QNResourceMediator::accessPressure() const {
  platform::RecursiveMutexLock lock(mutex_);
  return accessPressure_;
}

platform::Value QNResourceMediator::broadcastInfo() const {
  platform::RecursiveMutexLock lock(mutex_);
  return broadcastInfo_;
}

platform::AbsoluteTime QNResourceMediator::accessStartTime() const {
  platform::RecursiveMutexLock lock(mutex_);
  return accessStartTime_;
}

void QNResourceMediator::setPreferredAccess(std::uint64_t access) {
  // The exchange stores and compares in one step, so of two threads setting the same new value
  // only one goes on to stamp, notify and re-evaluate.
  if (preferredAccess_.exchange(access) == access) return;
  {
    platform::RecursiveMutexLock lock(mutex_);
    // Stamped before considerRequestingAccess runs, because a full access request carries this
    // time and grantsAccess weighs it when a peer asks.
    accessStartTime_ = platform::Clock::now();
  }
  // Observers (the conflict manager) hear of every change of the wish.
  platform::KeyValueObserving::didChangeValueForKey(*this, "preferredAccess");
  postStatusNotification();
  considerRequestingAccess();
}

void QNResourceMediator::setAccessPressure(std::uint64_t pressure) {
  platform::RecursiveMutexLock lock(mutex_);
  // An unchanged pressure must not restart the start time, which counts in later negotiations.
  // Going from 25 to 25 does nothing; going from 25 to 30 stamps, posts and re-evaluates, all
  // under one hold of the recursive lock.
  if (accessPressure_ == pressure) return;
  accessPressure_ = pressure;
  accessStartTime_ = platform::Clock::now();
  postStatusNotification();
  considerRequestingAccess();
}

// Posts even when the value is the same as before. While the mediator is inactive or its status is
// suspended, the value is only stored and goes out with the next status that is posted.
void QNResourceMediator::setBroadcastInfo(platform::Value info) {
  platform::RecursiveMutexLock lock(mutex_);
  broadcastInfo_ = std::move(info);
  postStatusNotification();
}

void QNResourceMediator::setActualAccess(std::uint64_t access) {
  if (actualAccess_.exchange(access) == access) return;
  {
    platform::RecursiveMutexLock lock(mutex_);
    // The suspension test matters when a peer's request is being granted: handleAccessRequest
    // raises the count first, so releasing for that peer sends no targeted status and keeps the
    // lender on record.
    if (access == QNResourceAccessNone && lentFromUser_ && active_ && statusSuspensionCount_ == 0) {
      // Borrowed access goes back to the lender.
      _postNotificationWithName(Kind::Status,
                                P::targetedStatus(pid_, lentFromUser_->pid(), resourceIdentifier_,
                                                  preferredAccess(), access, broadcastInfo_));
      // Cleared once the lender has been told, so a later release does not report to it again. For
      // example, access borrowed from pid 42 and then dropped to none sends one targeted status to
      // 42.
      lentFromUser_ = nullptr;
    } else if (access == preferredAccess()) {
      // Holding what is wished for means nothing is given away any more. This also clears the
      // record when both are none, which is why handleAccessRequest fills lending_ only after
      // calling this method.
      lending_ = {};
    }
  }
  postStatusNotification();
  // Runs after this method's own lock is released, though a caller such as setAccessPressure may
  // still hold the recursive lock further up.
  tellDelegate(Operation::ActualAccessChanged, [&](QNResourceMediatorDelegate& d) {
    d.resourceMediatorActualAccessChanged(*this, access);
  });
}

// MARK: Activation

void QNResourceMediator::setActive(bool active) {
  {
    platform::RecursiveMutexLock lock(mutex_);
    if (active_ == active) return;
    // Set before the users are dropped: with active_ false, postStatusNotification and
    // considerRequestingAccess return at once, so a listener call made during the teardown sends
    // no status or request through them.
    active_ = active;
  }
  if (!active) {
    stopObservingNotifications();
    // A copy is needed because _removeUser erases from the list being walked. Here the listener
    // hears of each user while its record still exists; in userTerminated the record is gone
    // first.
    std::vector<std::shared_ptr<QNResourceUser>> snapshot = users();
    for (const auto& user : snapshot) {
      tellDelegate(Operation::UserDisappeared, [&](QNResourceMediatorDelegate& d) {
        d.resourceMediatorUserDisappeared(*this, user);
      });
      _removeUser(user);
    }
    return;
  }
  {
    platform::RecursiveMutexLock lock(mutex_);
    // Stored before any observer is added, since a message may start a request whose time-out
    // timer is put on this loop.
    observingLoop_ = platform::RunLoop::currentShared();
  }
  // Observing starts before the scan goes out, so that no answer to it is missed.
  startObservingNotifications();
  _postNotificationWithName(Kind::Scan, P::broadcastScan(pid(), resourceIdentifier_));
  auto weak = weakSelf();
  platform::Timer::scheduled(kMediatorReevaluationDelay, false, [weak](const auto&) {
    if (auto self = weak.lock()) self->considerRequestingAccess();
  });
}

void QNResourceMediator::deactivate() {
  // Not virtual here: the destructor runs it on this class's part only.
  QNResourceMediator::setActive(false);
}

void QNResourceMediator::startObservingNotifications() {
  auto weak = weakSelf();
  auto& local = platform::NotificationCenter::defaultCenter();
  // The handler these reach is empty in this class and serves as a subclass hook. The owner
  // argument `this` is what lets stopObservingNotifications remove them in one call.
  for (const char* name : kMediatorApplicationNotifications)
    local.addObserver(
        name, nullptr,
        [weak](const platform::Notification& n) {
          if (auto self = weak.lock()) self->handleApplicationNotifications(n);
        },
        this);
  auto& distributed = platform::DistributedNotificationCenter::defaultCenter();
  for (Kind kind : kMediatorMessageKinds)
    distributed.addObserver(
        P::notificationName(resourceIdentifier_, kind), std::nullopt,
        [weak](const platform::DistributedNotification& n) {
          if (auto self = weak.lock()) self->handleMediatorNotification(n);
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
}

void QNResourceMediator::stopObservingNotifications() {
  auto& distributed = platform::DistributedNotificationCenter::defaultCenter();
  for (Kind kind : kMediatorMessageKinds)
    distributed.removeObserversOwnedBy(this, P::notificationName(resourceIdentifier_, kind));
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

void QNResourceMediator::handleApplicationNotifications(const platform::Notification&) {}

// MARK: Users

std::vector<std::shared_ptr<QNResourceUser>> QNResourceMediator::users() const {
  platform::RecursiveMutexLock lock(mutex_);
  return usersList_;
}

std::shared_ptr<QNResourceUser> QNResourceMediator::newUser() {
  return std::make_shared<QNResourceUser>();
}

// A record created here holds no status from the peer yet and is not marked as using the mediator.
// considerRequestingAccess therefore passes over it until handleStatus has marked it.
std::shared_ptr<QNResourceUser> QNResourceMediator::resourceUserForPID(std::int32_t pid,
                                                                       bool createIfNotExists) {
  platform::RecursiveMutexLock lock(mutex_);
  if (pid == pid_) return nullptr;
  if (auto it = usersByPid_.find(pid); it != usersByPid_.end()) return it->second;
  if (!createIfNotExists) return nullptr;
  auto user = _addUserForPID(pid);
  if (user)
    tellDelegate(Operation::UserAppeared, [&](QNResourceMediatorDelegate& d) {
      d.resourceMediatorUserAppeared(*this, user);
    });
  return user;
}

// The caller must have checked, under the same hold of the lock, that the pid has no record. A
// second call for one pid would leave two entries in the list while the map keeps only the newer
// one. The listener is not told here; that is left to the caller.
std::shared_ptr<QNResourceUser> QNResourceMediator::_addUserForPID(std::int32_t pid) {
  platform::RecursiveMutexLock lock(mutex_);
  if (pid == pid_) return nullptr;
  auto user = newUser();
  user->setPid(pid);
  user->setRunningApplication(platform::ProcessWorld::applicationWithProcessIdentifier(pid));
  // A process without an application object gives no workspace notification, so its end is noticed
  // only through the exit watch set by watchPeer.
  if (user->runningApplication()) observeTerminationOf(user);
  usersList_.push_back(user);
  usersByPid_[pid] = user;
  return user;
}

void QNResourceMediator::_removeUser(const std::shared_ptr<QNResourceUser>& user) {
  platform::RecursiveMutexLock lock(mutex_);
  terminationObserved_.erase(user->pid());
  peerWatches_.erase(user->pid());
  pendingUsers_.erase(user);
  std::erase(usersList_, user);
  // The map entry goes only if it still points to this very record, so removing an old record
  // cannot drop a newer one stored under the same pid.
  if (auto it = usersByPid_.find(user->pid()); it != usersByPid_.end() && it->second == user)
    usersByPid_.erase(it);
}

// The application's end stands for its record's "terminated" change: one
// workspace observation serves every record that has an application.
void QNResourceMediator::observeTerminationOf(const std::shared_ptr<QNResourceUser>& user) {
  terminationObserved_.insert(user->pid());
  if (terminationObserver_) return;
  auto weak = weakSelf();
  terminationObserver_ = platform::NotificationCenter::workspaceCenter().addObserver(
      platform::kWorkspaceDidTerminateApplicationNotification, nullptr,
      [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->handleApplicationTerminated(n);
      },
      this);
}

void QNResourceMediator::handleApplicationTerminated(const platform::Notification& notification) {
  const platform::Value pidValue = notification.userInfo["NSApplicationProcessIdentifier"];
  if (!pidValue) return;
  const auto pid = static_cast<std::int32_t>(pidValue.integerValue());
  std::shared_ptr<QNResourceUser> user;
  {
    platform::RecursiveMutexLock lock(mutex_);
    // The workspace reports the end of unrelated applications too. _removeUser takes the pid out
    // of this set, so notices that arrive after a user was dropped also end here.
    if (!terminationObserved_.contains(pid)) return;
    if (auto it = usersByPid_.find(pid); it != usersByPid_.end()) user = it->second;
  }
  if (user) userTerminated(user);
}

void QNResourceMediator::watchPeer(std::int32_t pid) {
  platform::RecursiveMutexLock lock(mutex_);
  // Only a pid with a record is watched, and only once. The own pid never gets a watch.
  if (pid == pid_ || !usersByPid_.contains(pid) || peerWatches_.contains(pid)) return;
  auto weak = weakSelf();
  platform::Error error;
  auto watch = platform::ProcessExitWatch::watch(
      pid,
      [weak, pid] {
        if (auto self = weak.lock()) self->peerWentAway(pid);
      },
      &error);
  // A watch that could not be set up is not stored, so the next message from the same process
  // tries again.
  if (watch) peerWatches_.emplace(pid, std::move(watch));
}

// An application's end can be reported both here and by the workspace. Once the first report has
// removed the record, the second finds nothing under the pid and stops.
void QNResourceMediator::peerWentAway(std::int32_t pid) {
  std::shared_ptr<QNResourceUser> user;
  {
    platform::RecursiveMutexLock lock(mutex_);
    if (auto it = usersByPid_.find(pid); it != usersByPid_.end()) user = it->second;
  }
  if (user) userTerminated(user);
}

void QNResourceMediator::userTerminated(const std::shared_ptr<QNResourceUser>& user) {
  if (!user) return;
  // The argument may refer to an entry in the tables that _removeUser erases, so a copy keeps the
  // record alive for the listener call.
  const std::shared_ptr<QNResourceUser> keep = user;
  _removeUser(keep);
  tellDelegate(Operation::UserDisappeared, [&](QNResourceMediatorDelegate& d) {
    d.resourceMediatorUserDisappeared(*this, keep);
  });
  // The user that left may have been the last one blocking the wish.
  considerRequestingAccess();
}

// Unlike the requests of considerRequestingAccess, this one gets no pending entry and no time
// limit. An answer to it is still handled in full by handleAccessResponse.
void QNResourceMediator::requestAccessFrom(const std::shared_ptr<QNResourceUser>& user) {
  if (!user) return;
  _postNotificationWithName(Kind::AccessRequest,
                            P::shortAccessRequest(pid(), user->pid(), resourceIdentifier_));
}

void QNResourceMediator::tellDelegate(
    QNResourceMediatorDelegateOperation operation,
    const std::function<void(QNResourceMediatorDelegate&)>& call) {
  // The strong reference keeps the listener alive for the length of the call. No lock is taken
  // here, so whether the call happens under the mediator's lock depends on the caller.
  auto delegate = delegate_.lock();
  if (delegate && delegate->respondsToResourceMediatorOperation(operation)) call(*delegate);
}

// MARK: Messages

void QNResourceMediator::_postNotificationWithName(QNResourceMediationMessageKind kind,
                                                   const platform::Value& fields) const {
  P::post(resourceIdentifier_, kind, fields);
}

void QNResourceMediator::postStatusNotification() {
  platform::RecursiveMutexLock lock(mutex_);
  // A status held back by a suspension is dropped, not queued. After a grant, the asker's targeted
  // scan is what draws the new status from this mediator.
  if (!active_ || statusSuspensionCount_ > 0) return;
  _postNotificationWithName(
      Kind::Status, P::broadcastStatus(pid_, resourceIdentifier_, preferredAccess(), actualAccess(),
                                       accessPressure_, broadcastInfo_));
}

void QNResourceMediator::handleMediatorNotification(
    const platform::DistributedNotification& notification) {
  const auto kind = P::kindOfNotificationName(resourceIdentifier_, notification.name);
  if (!kind) return;
  auto fields = P::receive(notification, pid());
  if (!fields) return;
  _handleMediatorNotificationWithName(*kind, *fields);
  // The transport vouched for the sender (receive() checked its claim):
  // its record, if it has one now, lives as long as its process.
  const std::int32_t sender = notification.senderProcessIdentifier;
  // Comes after the message was handled, because watchPeer ignores pids without a record and the
  // message may just have created one. The comparison uses ::getpid() since setPid can give the
  // mediator a different pid.
  if (sender > 0 && sender != static_cast<std::int32_t>(::getpid())) watchPeer(sender);
}

void QNResourceMediator::_handleMediatorNotificationWithName(QNResourceMediationMessageKind kind,
                                                             const platform::Value& fields) {
  switch (kind) {
    case Kind::Scan:
      postStatusNotification();
      break;
    case Kind::Status:
      handleStatus(fields);
      break;
    case Kind::AccessRequest:
      handleAccessRequest(fields);
      break;
    case Kind::AccessResponse:
      handleAccessResponse(fields);
      break;
  }
}

void QNResourceMediator::handleStatus(const platform::Value& fields) {
  if (const auto senderPid = P::integerField(fields, "pid")) {
    std::shared_ptr<QNResourceUser> user;
    bool isNew = false;
    {
      platform::RecursiveMutexLock lock(mutex_);
      // A status bearing the own pid makes no record. For every other pid, lookup and creation
      // share one hold of the lock, which meets the precondition of _addUserForPID.
      if (*senderPid != pid_) {
        if (auto it = usersByPid_.find(*senderPid); it != usersByPid_.end()) {
          user = it->second;
        } else {
          user = _addUserForPID(*senderPid);
          isNew = true;
        }
        user->setUsingResourceMediator(true);
      }
    }
    if (user) {
      // Fields missing from the message leave the recorded values as they were. They are filled in
      // before the listener hears of the user, so a user announced here already shows its levels.
      if (auto v = P::unsignedField(fields, "preferredAccess")) user->setPreferredAccess(*v);
      if (auto v = P::unsignedField(fields, "actualAccess")) user->setActualAccess(*v);
      if (auto v = P::unsignedField(fields, "accessPressure")) user->setAccessPressure(*v);
      const platform::Value info = fields["broadcastInfo"];
      // Anything but a dictionary clears the stored info, while a listener told of the update for
      // a known user still receives the value as it arrived.
      if (info) user->setBroadcastInfo(info.isDictionary() ? info : platform::Value());
      if (isNew) {
        tellDelegate(Operation::UserAppeared, [&](QNResourceMediatorDelegate& d) {
          d.resourceMediatorUserAppeared(*this, user);
        });
      } else {
        if (info)
          tellDelegate(Operation::UserUpdatedBroadcastInfo, [&](QNResourceMediatorDelegate& d) {
            d.resourceMediatorUserUpdatedBroadcastInfo(*this, user, info);
          });
        tellDelegate(Operation::UserUpdated, [&](QNResourceMediatorDelegate& d) {
          d.resourceMediatorUserUpdated(*this, user);
        });
      }
    }
  }
  // Runs for every status, since a peer that lowered its access or pressure may no longer block
  // the wish.
  considerRequestingAccess();
}

void QNResourceMediator::handleAccessRequest(const platform::Value& fields) {
  const auto askerPid = P::integerField(fields, "pid");
  if (!askerPid) return;
  auto asker = resourceUserForPID(*askerPid, true);
  if (!asker) return;
  const std::int32_t ownPid = pid();
  const auto terms = P::requestTerms(fields, asker->accessPressure(), platform::Clock::now());
  {
    platform::RecursiveMutexLock lock(mutex_);
    // Refusal is decided and answered under one hold of the lock, so pressure and start time
    // cannot change in between. Nothing else is altered on this path.
    if (!P::grantsAccess(accessPressure_, accessStartTime_, terms)) {
      _postNotificationWithName(Kind::AccessResponse,
                                P::accessResponse(ownPid, *askerPid, resourceIdentifier_,
                                                  kQNResourceAccessResultRefused));
      return;
    }
    // Holds back status broadcasts until the answer is posted, so peers do not see the release
    // before the asker has its response. It is a count because requests can overlap: with two open
    // it goes 2, 1, 0, and posting resumes at 0.
    ++statusSuspensionCount_;
  }
  auto weak = weakSelf();
  const std::int32_t answerTo = *askerPid;
  setApplicationAccessForResource(
      QNResourceAccessNone, asker, [weak, asker, answerTo, ownPid](std::uint64_t result) {
        auto self = weak.lock();
        if (!self) return;
        // If the listener could not release, the actual level and lending_ stay as they are and
        // the listener's result is passed on as the answer.
        if (result == kQNResourceAccessResultGranted) {
          self->setActualAccess(QNResourceAccessNone);
          platform::RecursiveMutexLock lock(self->mutex_);
          // Remembers the own wish and the asker's pressure at this moment.
          // considerRequestingAccess compares both, so the device is not asked back from this user
          // while neither has changed.
          self->lending_ = {asker, self->preferredAccess(), asker->accessPressure()};
        }
        self->_postNotificationWithName(
            Kind::AccessResponse,
            P::accessResponse(ownPid, answerTo, self->resourceIdentifier_, result));
        platform::RecursiveMutexLock lock(self->mutex_);
        self->statusSuspensionCount_ = std::max<std::int64_t>(0, self->statusSuspensionCount_ - 1);
      });
}

void QNResourceMediator::handleAccessResponse(const platform::Value& fields) {
  const auto responderPid = P::integerField(fields, "pid");
  const auto result = P::unsignedField(fields, "result");
  if (!responderPid || !result) return;
  platform::RecursiveMutexLock lock(mutex_);
  auto it = usersByPid_.find(*responderPid);
  // Answers from a process without a record are ignored. A request is only sent to a recorded
  // user, so this means the user was dropped meanwhile.
  if (it == usersByPid_.end()) return;
  const std::shared_ptr<QNResourceUser> responder = it->second;
  // An answer after the time-out is still acted on: the responder may have
  // given way meanwhile.
  pendingUsers_.erase(responder);
  tellDelegate(Operation::UserRespondedToAccessRequest, [&](QNResourceMediatorDelegate& d) {
    d.resourceMediatorUserRespondedToAccessRequest(*this, responder, *result);
  });
  if (*result != kQNResourceAccessResultGranted) return;
  // Noted before the device is opened, so that a later drop to none can report back to this user
  // through setActualAccess.
  lentFromUser_ = responder;
  if (lending_.user == responder) lending_ = {};
  // Reads the wish as it is now, not as it was when the request went out. The value is then fixed
  // for both the change and its report, even if the wish moves on while the command waits.
  const std::uint64_t level = preferredAccess();
  auto weak = weakSelf();
  setApplicationAccessForResource(level, responder, [weak, responder, level](std::uint64_t r) {
    auto self = weak.lock();
    if (!self) return;
    if (r == kQNResourceAccessResultGranted) self->setActualAccess(level);
    // Sent whether or not the change succeeded. A scan makes its receiver post its status, which
    // brings this mediator's record of the responder up to date.
    self->_postNotificationWithName(
        Kind::Scan, P::targetedScan(self->pid(), responder->pid(), self->resourceIdentifier_));
  });
}

// MARK: Re-evaluation

void QNResourceMediator::considerRequestingAccess() {
  platform::RecursiveMutexLock lock(mutex_);
  const std::uint64_t wish = preferredAccess();
  if (!active_ || wish == actualAccess()) return;
  if (wish == QNResourceAccessNone) {
    // Gives up this call's hold before the listener can be reached. With a recursive lock, a
    // caller such as setAccessPressure may still have its own hold.
    lock.unlock();
    changeAccessOnOwnWish(QNResourceAccessNone);
    return;
  }
  if (wish != QNResourceAccessShared && wish != QNResourceAccessExclusive) return;
  bool blocked = false;
  for (const auto& user : usersList_) {
    if (!user->isUsingResourceMediator() || user->pid() == pid_) continue;
    if (!P::isBlocker(wish, accessPressure_, user->actualAccess(), user->preferredAccess(),
                      user->accessPressure()))
      continue;
    // Set before the pending and lending checks, so a user that is not asked again still keeps the
    // wish from being carried out.
    blocked = true;
    if (pendingUsers_.contains(user)) continue;
    // Given way to under the same terms: it keeps the device.
    if (lending_.user == user && lending_.fromPreferredAccess == wish &&
        lending_.fromAccessPressure == user->accessPressure())
      continue;
    const std::uint64_t serial = ++lastRequestSerial_;
    // Entered before the request is posted, so later re-evaluations do not send a second one while
    // the first is open.
    pendingUsers_.emplace(user, serial);
    _postNotificationWithName(Kind::AccessRequest,
                              P::fullAccessRequest(pid_, user->pid(), accessPressure_,
                                                   accessStartTime_, resourceIdentifier_));
    if (auto loop = observingLoop_.lock()) {
      auto weak = weakSelf();
      std::weak_ptr<QNResourceUser> asked = user;
      loop->addTimer(platform::Timer::create(kQNResourceAccessRequestTimeLimit, false,
                                             [weak, asked, serial](const auto&) {
                                               auto self = weak.lock();
                                               auto user = asked.lock();
                                               if (self && user)
                                                 self->accessRequestTimedOut(user, serial);
                                             }),
                     platform::kRunLoopCommonModes);
    }
  }
  // Placed after the loop because an idle queue runs the command at once, and the listener could
  // then change the user list while it was being walked.
  if (!blocked) changeAccessOnOwnWish(wish);
}

// Ends the request as a refusal would, with its own result: the user is
// asked again at the next re-evaluation that finds it blocking.
void QNResourceMediator::accessRequestTimedOut(const std::shared_ptr<QNResourceUser>& user,
                                               std::uint64_t serial) {
  platform::RecursiveMutexLock lock(mutex_);
  const auto it = pendingUsers_.find(user);
  // The serial tells an old timer from the current request. If request 7 was answered and request
  // 8 is now open to the same user, the timer of 7 finds 8 and leaves it alone.
  if (it == pendingUsers_.end() || it->second != serial) return;
  pendingUsers_.erase(it);
  tellDelegate(Operation::UserRespondedToAccessRequest, [&](QNResourceMediatorDelegate& d) {
    d.resourceMediatorUserRespondedToAccessRequest(*this, user, kQNResourceAccessResultTimedOut);
  });
}

void QNResourceMediator::changeAccessOnOwnWish(std::uint64_t access) {
  auto weak = weakSelf();
  // Captures the level instead of reading the wish later, so the report states what the listener
  // was actually asked to do. A failed change leaves the actual level untouched.
  setApplicationAccessForResource(access, nullptr, [weak, access](std::uint64_t result) {
    if (result != kQNResourceAccessResultGranted) return;
    if (auto self = weak.lock()) self->setActualAccess(access);
  });
}

// MARK: Command queue

void QNResourceMediator::setApplicationAccessForResource(
    std::uint64_t access, const std::shared_ptr<QNResourceUser>& requestedBy,
    AccessCompletion completion) {
  auto weak = weakSelf();
  submitToCommandQueue(
      [weak, access, requestedBy, completion = std::move(completion)](std::function<void()> done) {
        // The completion runs before done, so the effects of one change, such as the new actual
        // level, are in place before the next command starts.
        auto finish = [completion, done](std::uint64_t result) {
          if (completion) completion(result);
          done();
        };
        // The listener is looked up when the command starts, not when it was queued, so a listener
        // replaced meanwhile gets the call. If the mediator or listener is gone, the caller is
        // still answered.
        auto self = weak.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (!delegate || !delegate->respondsToResourceMediatorOperation(
                             Operation::SetApplicationAccessForResource)) {
          finish(resultWithoutListener(access));
          return;
        }
        delegate->resourceMediatorSetApplicationAccessForResource(*self, access, requestedBy,
                                                                  std::move(finish));
      });
}

void QNResourceMediator::submitToCommandQueue(Command command) {
  {
    platform::RecursiveMutexLock lock(queueMutex_);
    commandQueue_.push_back(std::move(command));
  }
  tryRunningNextCommandOnQueue();
}

void QNResourceMediator::tryRunningNextCommandOnQueue() {
  Command next;
  {
    platform::RecursiveMutexLock lock(queueMutex_);
    // At most one command runs. A submission made meanwhile just waits in the queue, and the done
    // callback of the running command picks it up.
    if (commandRunning_ || commandQueue_.empty()) return;
    commandRunning_ = true;
    next = std::move(commandQueue_.front());
    commandQueue_.pop_front();
  }
  // Started outside the queue's lock: a listener that completes at once
  // takes the mediator's lock, which must never be taken after the queue's.
  auto weak = weakSelf();
  // A command that finishes at once calls this from inside next(), so the following command then
  // runs nested in the same call. A command that finishes later continues the queue on whichever
  // thread calls done.
  next([weak] {
    auto self = weak.lock();
    if (!self) return;
    {
      platform::RecursiveMutexLock lock(self->queueMutex_);
      self->commandRunning_ = false;
    }
    self->tryRunningNextCommandOnQueue();
  });
}
