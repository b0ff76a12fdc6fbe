// Tells the user of a mediated device which other applications get in its
// way. The manager watches one resource mediator (QNResourceMediator.h), asks
// its listener which of the mediator's users count as conflicting, and keeps
// a record (QNConflictManagerApp) of each: reported once when found and once
// when the conflict ends. XPC services count as the application that
// contains them.
//
// A check runs 1 s after the last change of the mediator's preferred access
// (a burst of changes makes one check), after setNeedsCheckForConflictingApps
// with true, or on a direct call. The delay is a wall-clock date, so a check
// due while the machine slept runs right after it wakes.
//
// Main thread only: scheduling hops to the main queue and the timer fires on
// the main run loop; the mediator's change may be observed on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNConflictManagerApp.h"
#include "QNKit/system/QNResourceMediator.h"
#include "QNKit/system/QNResourceUser.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/runtime/Timer.h"

class QNConflictManager;

enum class QNConflictManagerDelegateOperation {
  IsResourceUserAppConflicting,
  ConflictFoundWithApp,
  ConflictEndedWithApp,
};

// The listener; every operation is optional: the manager asks
// respondsToConflictManagerOperation before each call (all by default).
class QNConflictManagerDelegate {
 public:
  virtual ~QNConflictManagerDelegate() = default;
  virtual bool respondsToConflictManagerOperation(QNConflictManagerDelegateOperation) const {
    return true;
  }
  // Asked for every user at every check; not answered: no user conflicts.
  virtual bool conflictManagerIsResourceUserAppConflicting(QNConflictManager&,
                                                           const std::shared_ptr<QNResourceUser>&) {
    return false;
  }
  virtual void conflictManagerConflictFoundWithApp(QNConflictManager&,
                                                   const std::shared_ptr<QNConflictManagerApp>&) {}
  virtual void conflictManagerConflictEndedWithApp(QNConflictManager&,
                                                   const std::shared_ptr<QNConflictManagerApp>&) {}
};

class QN_KIT_EXPORT QNConflictManager : public platform::Object, public platform::KeyValueObserver {
 public:
  using Apps = std::map<std::int32_t, std::shared_ptr<QNConflictManagerApp>>;

  static std::shared_ptr<QNConflictManager> initWithMediator(
      const std::shared_ptr<QNResourceMediator>& mediator,
      const std::shared_ptr<QNConflictManagerDelegate>& delegate);
  // Stops observing and drops a pending check; open conflicts are not
  // reported as ended.
  ~QNConflictManager() override;

  std::shared_ptr<QNResourceMediator> mediator() const { return mediator_; }
  void setMediator(const std::shared_ptr<QNResourceMediator>& mediator);
  std::shared_ptr<QNConflictManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNConflictManagerDelegate>& delegate) {
    delegate_ = delegate;
  }

  // By the user's pid.
  const Apps& conflictingAppsByPID() const { return conflictingAppsByPID_; }
  // Null for pid <= 0 or when none.
  std::shared_ptr<QNConflictManagerApp> appForUserPID(std::int32_t pid) const;

  // True: a check 1 s from now (replacing a pending one); false: none.
  // Always takes effect on the main queue.
  void setNeedsCheckForConflictingApps(bool needed);
  void checkForConflictingApps();
  bool isUserConflicting(const std::shared_ptr<QNResourceUser>& user);

  // platform::KeyValueObserver
  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  std::string className() const override { return "QNConflictManager"; }

  struct Private {};
  explicit QNConflictManager(Private) {}

 private:
  std::shared_ptr<QNConflictManagerDelegate> responder(
      QNConflictManagerDelegateOperation operation) const;
  void invalidateCheckTimer();

  std::shared_ptr<QNResourceMediator> mediator_;
  Apps conflictingAppsByPID_;
  std::shared_ptr<platform::Timer> checkTimer_;
  std::weak_ptr<QNConflictManagerDelegate> delegate_;
};
