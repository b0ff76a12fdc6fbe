// One live record (QNProcess) for every process the kernel lists, not only
// for applications. The table is rebuilt from the kernel's process list
// whenever the workspace's applications change or a caller asks for a pid it
// does not know; activation and hiding follow the workspace's notifications.
// Registered handlers hear of launches, terminations, activation, hiding,
// state changes and changes of the list through event bits.
//
// Every field is guarded by one recursive lock, and operations may be called
// from any thread. Handlers run on the thread that caused the event, with the
// lock held when the event comes from an update, a workspace notification or
// a state change: they may call back into the manager (a nested update is
// skipped while launch and termination events go out), but must not wait for
// another thread that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "QNFoundation/Lock/QNLock.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNApp.h"
#include "QNKit/system/QNProcess.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/runtime/NotificationCenter.h"

enum : std::uint64_t {
  QNProcessEventLaunched = 1,
  QNProcessEventTerminated = 2,
  QNProcessEventActivated = 4,
  QNProcessEventHiddenChanged = 8,
  QNProcessEventStateChanged = 16,
  QNProcessEventListChanged = 32,
};

// (manager, the entry's owner, event bit, record or null).
using QNProcessManagerEventHandler =
    std::function<void(const std::shared_ptr<QNProcessManager>& manager, const void* owner,
                       std::uint64_t event, const std::shared_ptr<QNProcess>& process)>;

class QN_KIT_EXPORT QNProcessManagerEventHandlerEntry : public platform::Object {
 public:
  QNProcessManagerEventHandlerEntry(const void* owner, std::uint64_t eventMask,
                                    QNProcessManagerEventHandler handler)
      : owner(owner), eventMask(eventMask), handler(std::move(handler)) {}
  const void* const owner;  // identifies the registrant; never dereferenced
  const std::uint64_t eventMask;
  const QNProcessManagerEventHandler handler;
};

class QN_KIT_EXPORT QNProcessManager : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Made once (tests get a fresh one with each fresh host).
  static std::shared_ptr<QNProcessManager> sharedManager();
  // A manager of its own, registered and filled like the shared one.
  static std::shared_ptr<QNProcessManager> create();
  ~QNProcessManager() override;

  // After an update, every record.
  std::vector<std::shared_ptr<QNProcess>> runningProcesses();
  // The table's record, else the record after an update; null when none.
  std::shared_ptr<QNProcess> processWithPID(std::int32_t pid);
  // After an update, the records whose identifier equals the argument
  // without regard to case.
  std::vector<std::shared_ptr<QNProcess>> processesWithBundleIdentifier(
      const std::string& bundleIdentifier);
  std::vector<std::shared_ptr<QNProcess>> processesForApps(
      const std::vector<std::shared_ptr<QNApp>>& apps);
  std::shared_ptr<QNProcess> activeProcess() const;

  // Null when no handler is given. An entry with mask m hears the events e
  // with (m & e) == e.
  std::shared_ptr<QNProcessManagerEventHandlerEntry> addEventHandler(
      QNProcessManagerEventHandler handler, std::uint64_t eventMask, const void* owner);
  void removeEventHandlerEntry(const std::shared_ptr<QNProcessManagerEventHandlerEntry>& entry);
  void removeEventHandlersWithOwner(const void* owner);

  void sendEvent(std::uint64_t event, const std::shared_ptr<QNProcess>& process);
  // A quit was asked: state 2, back to 1 after 5 s unless the process ended.
  void notifyOfPendingTerminationOfProcess(const std::shared_ptr<QNProcess>& process);

  void _updateFromPIDList();
  void _handleApplicationNotification(const platform::Notification& notification);
  std::shared_ptr<QNProcess> _pollActiveApplication();

  // The kernel's largest argument area, read at start.
  long procArgMax() const { return procArgMax_; }

 private:
  QNProcessManager();
  void start();
  std::shared_ptr<QNProcess> makeRecord(std::int32_t pid);
  void setActiveProcess(std::shared_ptr<QNProcess> process);

  mutable qn_lock_t procLock_;
  long procArgMax_ = 0;
  std::set<std::int32_t> pidsSet_;
  std::map<std::int32_t, std::shared_ptr<QNProcess>> processesByPID_;
  std::uint64_t processesSeed_ = 0;
  std::shared_ptr<QNProcess> activeProcess_;
  std::vector<std::shared_ptr<QNProcess>> runningProcesses_;
  std::uint64_t runningProcessesSeed_ = 0;
  bool skipUpdatePIDList_ = false;
  std::vector<std::shared_ptr<QNProcessManagerEventHandlerEntry>> eventHandlerEntries_;
  std::vector<platform::NotificationCenter::ObserverToken> workspaceObservers_;
};
