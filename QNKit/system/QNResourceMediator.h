// One process's participant in the device-access mediation of one resource
// (QNKit/system/QNResourceMediationProtocol.h holds the wire and the rules).
// The owner says what access it wants (`preferredAccess`) and how strongly
// (`accessPressure`); the mediator keeps a record of every other process that
// uses the resource, negotiates with them, and asks its listener to open or
// release the device whenever the negotiated level changes. Access changes
// run one at a time, in submission order, through a command queue.
//
// Threads and locks: messages and the delayed re-evaluation arrive on the run
// loop of the thread that activated the mediator; a listener may call its
// access-change completion on any thread. Two recursive locks: the
// mediator's (users, pending set, lending and borrowing, status suspension,
// status posts) and the command queue's; the mediator's is always taken
// first. A command is started with no lock of the queue held. Listener calls
// documented as "under the lock" happen with the mediator's lock held: a
// listener must not wait there for another thread that needs the mediator.
//
// Peers that go away: a user whose messages the transport vouched for as
// another process's is watched, and forgotten when that process ends; an
// access request that gets no answer within kQNResourceAccessRequestTimeLimit
// ends as answered with kQNResourceAccessResultTimedOut.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNResourceMediationProtocol.h"
#include "QNKit/system/QNResourceUser.h"
#include "platform/core/Mutex.h"
#include "platform/core/Object.h"
#include "platform/host/DeviceStatus.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/NotificationCenter.h"

class QNResourceMediator;

namespace platform {
class ProcessExitWatch;
class RunLoop;
}  // namespace platform

// Seconds an access request waits for its answer.
inline constexpr platform::TimeInterval kQNResourceAccessRequestTimeLimit = 5;
// The result a request that got no answer in time ends with; never sent.
// A device status, as the failures of an access change are.
inline constexpr std::uint64_t kQNResourceAccessResultTimedOut =
    static_cast<std::uint64_t>(platform::kDeviceStatusTimeout);

enum class QNResourceMediatorDelegateOperation {
  UserAppeared,
  UserUpdated,
  UserUpdatedBroadcastInfo,
  UserDisappeared,
  UserRespondedToAccessRequest,
  ActualAccessChanged,
  SetApplicationAccessForResource,
  // QNIOResourceMediatorDelegate's.
  TrackDevice,
  TrackUserClient,
};

// The mediator's listener; every operation is optional. The mediator asks
// respondsToResourceMediatorOperation before each call (by default a
// listener answers all of them).
class QN_KIT_EXPORT QNResourceMediatorDelegate {
 public:
  using AccessCompletion = std::function<void(std::uint64_t result)>;

  virtual ~QNResourceMediatorDelegate() = default;
  virtual bool respondsToResourceMediatorOperation(QNResourceMediatorDelegateOperation) const {
    return true;
  }
  virtual void resourceMediatorUserAppeared(QNResourceMediator&,
                                            const std::shared_ptr<QNResourceUser>&) {}
  virtual void resourceMediatorUserUpdated(QNResourceMediator&,
                                           const std::shared_ptr<QNResourceUser>&) {}
  // `info` as received: a dictionary or the empty string.
  virtual void resourceMediatorUserUpdatedBroadcastInfo(QNResourceMediator&,
                                                        const std::shared_ptr<QNResourceUser>&,
                                                        const platform::Value& info) {
    (void)info;
  }
  virtual void resourceMediatorUserDisappeared(QNResourceMediator&,
                                               const std::shared_ptr<QNResourceUser>&) {}
  virtual void resourceMediatorUserRespondedToAccessRequest(QNResourceMediator&,
                                                            const std::shared_ptr<QNResourceUser>&,
                                                            std::uint64_t result) {
    (void)result;
  }
  virtual void resourceMediatorActualAccessChanged(QNResourceMediator&, std::uint64_t access) {
    (void)access;
  }
  // Open, share or release the device; call `completion` exactly once, from
  // any thread, with 0 when the change was made. `requestedBy` is the user
  // the change gives way to or takes over from, null for the owner's own
  // wish. Not overriding it performs nothing (see
  // QNResourceMediator::resultWithoutListener).
  virtual void resourceMediatorSetApplicationAccessForResource(
      QNResourceMediator&, std::uint64_t access, const std::shared_ptr<QNResourceUser>& requestedBy,
      AccessCompletion completion);
};

class QN_KIT_EXPORT QNResourceMediator : public platform::Object {
 public:
  using AccessCompletion = QNResourceMediatorDelegate::AccessCompletion;
  // A command calls its done callback exactly once when it has finished.
  using Command = std::function<void(std::function<void()> done)>;

  // Inactive, preferring and holding none, pressure 25, the pid of this
  // process. Sends nothing.
  static std::shared_ptr<QNResourceMediator> initMediatorForResourceWithIdentifier(
      std::string resourceIdentifier, std::weak_ptr<QNResourceMediatorDelegate> delegate);

  // Deactivates (the listener hears of every user) before it goes.
  ~QNResourceMediator() override;

  const std::string& resourceIdentifier() const { return resourceIdentifier_; }
  platform::Value representedObject() const;
  void setRepresentedObject(platform::Value object);

  std::shared_ptr<QNResourceMediatorDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QNResourceMediatorDelegate> delegate);

  std::int32_t pid() const;
  void setPid(std::int32_t pid);

  bool isActive() const;
  // On: observes the protocol's names, broadcasts the scan and re-evaluates
  // 0.2 s later on this thread's run loop. Off: stops observing, tells the
  // listener that every user disappeared and forgets them; sends nothing.
  virtual void setActive(bool active);

  std::uint64_t preferredAccess() const;
  // Stamps the start time, broadcasts the status and re-evaluates.
  void setPreferredAccess(std::uint64_t access);
  std::uint64_t actualAccess() const;
  // The owner's (and the mediator's own) report of what it holds now: gives
  // borrowed access back or ends a lending, broadcasts the status, tells the
  // listener.
  void setActualAccess(std::uint64_t access);
  std::uint64_t accessPressure() const;
  void setAccessPressure(std::uint64_t pressure);
  platform::Value broadcastInfo() const;
  void setBroadcastInfo(platform::Value info);
  // Seconds since the reference date of the last change of wish; 0 before.
  platform::AbsoluteTime accessStartTime() const;

  // A snapshot: later changes of the table do not show in it.
  std::vector<std::shared_ptr<QNResourceUser>> users() const;
  // Null for this mediator's own pid, and when absent and not created. A
  // record made here is announced to the listener at once (under the lock).
  std::shared_ptr<QNResourceUser> resourceUserForPID(std::int32_t pid, bool createIfNotExists);
  // Drops a user whose process ended, tells the listener, re-evaluates.
  void userTerminated(const std::shared_ptr<QNResourceUser>& user);
  // The owner's explicit request to one user (the short access request).
  void requestAccessFrom(const std::shared_ptr<QNResourceUser>& user);

  // Protocol machinery.
  void handleMediatorNotification(const platform::DistributedNotification& notification);
  void _handleMediatorNotificationWithName(QNResourceMediationMessageKind kind,
                                           const platform::Value& fields);
  void _postNotificationWithName(QNResourceMediationMessageKind kind,
                                 const platform::Value& fields) const;
  void postStatusNotification();
  void considerRequestingAccess();

  // Access changes, through the listener, one at a time.
  void setApplicationAccessForResource(std::uint64_t access,
                                       const std::shared_ptr<QNResourceUser>& requestedBy,
                                       AccessCompletion completion);
  void submitToCommandQueue(Command command);
  void tryRunningNextCommandOnQueue();

  // What the caller of an access change hears when no listener performs it:
  // releasing is done at once (nothing was open), opening fails, so a
  // mediator without a listener never claims a device it did not open.
  static std::uint64_t resultWithoutListener(std::uint64_t access);

  std::string description() const override;

 protected:
  struct Private {};

 public:
  QNResourceMediator(Private, std::string resourceIdentifier,
                     std::weak_ptr<QNResourceMediatorDelegate> delegate);

 protected:
  // Subclass hooks.
  virtual std::shared_ptr<QNResourceUser> newUser();
  virtual void handleApplicationNotifications(const platform::Notification& notification);
  // Under the lock; null for the own pid.
  std::shared_ptr<QNResourceUser> _addUserForPID(std::int32_t pid);
  void _removeUser(const std::shared_ptr<QNResourceUser>& user);

  // The mediator's lock, for subclasses that change the users under it.
  platform::RecursiveMutex& mediatorLock() const { return mutex_; }

  // Calls `call` on the listener when it answers `operation`.
  void tellDelegate(QNResourceMediatorDelegateOperation operation,
                    const std::function<void(QNResourceMediatorDelegate&)>& call);

 private:
  struct Lending {
    std::shared_ptr<QNResourceUser> user;
    std::uint64_t fromPreferredAccess = QNResourceAccessNone;
    std::uint64_t fromAccessPressure = 0;
  };

  std::weak_ptr<QNResourceMediator> weakSelf();
  void startObservingNotifications();
  void stopObservingNotifications();
  void deactivate();
  void handleStatus(const platform::Value& fields);
  void handleAccessRequest(const platform::Value& fields);
  void handleAccessResponse(const platform::Value& fields);
  void changeAccessOnOwnWish(std::uint64_t access);
  void observeTerminationOf(const std::shared_ptr<QNResourceUser>& user) PLATFORM_REQUIRES(mutex_);
  void handleApplicationTerminated(const platform::Notification& notification);
  // A user whose process the transport named: forgotten when it ends.
  void watchPeer(std::int32_t pid);
  void peerWentAway(std::int32_t pid);
  void accessRequestTimedOut(const std::shared_ptr<QNResourceUser>& user, std::uint64_t serial);

  const std::string resourceIdentifier_;
  std::weak_ptr<QNResourceMediatorDelegate> delegate_;

  mutable platform::RecursiveMutex mutex_;
  platform::Value representedObject_ PLATFORM_GUARDED_BY(mutex_);
  platform::Value broadcastInfo_ PLATFORM_GUARDED_BY(mutex_);
  std::int32_t pid_ PLATFORM_GUARDED_BY(mutex_);
  bool active_ PLATFORM_GUARDED_BY(mutex_) = false;
  std::atomic<std::uint64_t> preferredAccess_{QNResourceAccessNone};
  std::atomic<std::uint64_t> actualAccess_{QNResourceAccessNone};
  std::uint64_t accessPressure_ PLATFORM_GUARDED_BY(mutex_) = kQNResourceDefaultAccessPressure;
  platform::AbsoluteTime accessStartTime_ PLATFORM_GUARDED_BY(mutex_) = 0;
  std::map<std::int32_t, std::shared_ptr<QNResourceUser>> usersByPid_ PLATFORM_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<QNResourceUser>> usersList_ PLATFORM_GUARDED_BY(mutex_);
  // Users asked and not yet answered, each with the serial of its request.
  std::map<std::shared_ptr<QNResourceUser>, std::uint64_t> pendingUsers_
      PLATFORM_GUARDED_BY(mutex_);
  std::uint64_t lastRequestSerial_ PLATFORM_GUARDED_BY(mutex_) = 0;
  // The loop messages arrive on (the activating thread's): request time-outs run there.
  std::weak_ptr<platform::RunLoop> observingLoop_ PLATFORM_GUARDED_BY(mutex_);
  std::map<std::int32_t, std::unique_ptr<platform::ProcessExitWatch>> peerWatches_
      PLATFORM_GUARDED_BY(mutex_);
  Lending lending_ PLATFORM_GUARDED_BY(mutex_);
  std::shared_ptr<QNResourceUser> lentFromUser_ PLATFORM_GUARDED_BY(mutex_);
  std::int64_t statusSuspensionCount_ PLATFORM_GUARDED_BY(mutex_) = 0;
  // Pids whose running application's end removes their record.
  std::set<std::int32_t> terminationObserved_ PLATFORM_GUARDED_BY(mutex_);
  std::optional<platform::NotificationCenter::ObserverToken> terminationObserver_
      PLATFORM_GUARDED_BY(mutex_);

  mutable platform::RecursiveMutex queueMutex_;
  std::deque<Command> commandQueue_ PLATFORM_GUARDED_BY(queueMutex_);
  bool commandRunning_ PLATFORM_GUARDED_BY(queueMutex_) = false;
};
