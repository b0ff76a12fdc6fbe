// One live record of a process of the machine (not only of applications),
// as the process manager keeps it (QNProcessManager.h), and the actions a
// caller performs on it: hide, show, activate, reopen, quit, force its end
// and wait for its end. Each action reports to an optional completion: nil,
// or an error record.
//
// A record made by the manager holds a process descriptor taken when it was
// made, so its signals never reach a later process with the same pid. Pids
// <= 0 are never signalled.
//
// Fields may be read from any thread. "state", "running", "active" and
// "hidden" are key-value observable; only the manager changes them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNApp.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/host/ProcessWorld.h"

class QNProcessManager;

enum : std::uint64_t {
  QNProcessStateUnknown = 0,
  QNProcessStateRunning = 1,
  QNProcessStateTerminating = 2,
  QNProcessStateTerminated = 3,
};

// OS-status codes the actions report.
inline constexpr std::int64_t kQNProcessNotRunningError = -10780;
inline constexpr std::int64_t kQNProcessWorkspaceRefusedError = -30580;

// Runs the manager's update (so the ended record is marked and its events
// sent), then calls the completion with nil: the end of a wait for a
// process's termination.
QN_KIT_EXPORT void WaitForTerminationCallBack(const QNProcessCompletion& completion);

class QN_KIT_EXPORT QNProcess : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // A record with pid -1, state unknown and no other data.
  static std::shared_ptr<QNProcess> init();
  // A running record (state 1); with a running application it is an
  // application, flagged from its process information.
  static std::shared_ptr<QNProcess> initWithPID(
      std::int32_t pid, std::optional<std::string> name, std::optional<std::string> localizedName,
      std::optional<std::string> bundleIdentifier, std::optional<platform::URL> url,
      std::optional<platform::RunningApplication> runningApplication, std::shared_ptr<QNApp> app);

  // The shared manager's look-ups.
  static std::shared_ptr<QNProcess> processWithPID(std::int32_t pid);
  static std::vector<std::shared_ptr<QNProcess>> processesWithBundleIdentifier(
      const std::string& bundleIdentifier);
  // The process information of the pid's serial number; nil without one.
  static platform::Value processInformationDictionaryForPID(std::int32_t pid);
  // False for a null out-parameter or a pid without serial number.
  static bool processSerialNumber(platform::ProcessSerialNumber* psn, std::int32_t pid);
  bool processSerialNumber(platform::ProcessSerialNumber* psn) const;

  std::int32_t pid() const { return pid_; }
  std::uint64_t state() const;
  bool running() const;
  bool active() const;
  bool hidden() const;
  bool isApp() const { return isApp_; }
  bool isUIElement() const { return isUIElement_; }
  bool isBackgroundOnly() const { return isBackgroundOnly_; }
  bool isDocked() const { return isDocked_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& localizedName() const { return localizedName_; }
  const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
  const std::optional<platform::URL>& url() const { return url_; }
  const std::shared_ptr<QNApp>& app() const { return app_; }
  // Whether the record holds its process by a descriptor taken when it was
  // made (no: pid <= 0, or the process had ended already).
  bool holdsProcess() const { return processDescriptor_.isValid(); }
  // The stored running application; a running record without one asks the
  // workspace for the pid's and keeps it.
  std::optional<platform::RunningApplication> runningApplication();

  // Actions. Completions of all but waitForTermination run on the calling
  // thread before the action returns.
  void sendAppleEventWithAppleEventClass(std::uint32_t eventClass, std::uint32_t eventID,
                                         const QNProcessCompletion& completion);
  void hideWithCompletionHandler(const QNProcessCompletion& completion);
  void showWithCompletionHandler(const QNProcessCompletion& completion);
  void showHideWithCompletionHandler(const QNProcessCompletion& completion);
  void activateAllWindows(bool allWindows, const QNProcessCompletion& completion);
  void activateAllWindowsAndReopen(bool allWindows, const QNProcessCompletion& completion);
  // State 2 for up to 5 s, then the quit Apple event.
  void quitWithCompletionHandler(const QNProcessCompletion& completion);
  // SIGKILL through the record's process descriptor.
  void forceTerminateWithCompletionHandler(const QNProcessCompletion& completion);
  // Returns at once; the completion runs on the main thread once the process
  // has ended (at once when it has ended already or cannot be watched).
  void waitForTermination(QNProcessCompletion completion);

  // "<base - name (pid: n), state: text, running: 0|1, active: 0|1, hidden: 0|1>"
  std::string description() const override;
  std::string className() const override { return "QNProcess"; }

  // The manager's setters: each announces its key, a state change also the
  // "running" key and event 16 through the manager that made the record.
  void setState(std::uint64_t state);
  void setActive(bool active);
  void setHidden(bool hidden);
  void setManager(const std::shared_ptr<QNProcessManager>& manager);

 private:
  QNProcess() = default;
  std::optional<platform::ProcessSerialNumber> applicationProcess();

  std::int32_t pid_ = -1;
  bool isApp_ = false;
  bool isUIElement_ = false;
  bool isBackgroundOnly_ = false;
  bool isDocked_ = false;
  std::optional<std::string> name_;
  std::optional<std::string> localizedName_;
  std::optional<std::string> bundleIdentifier_;
  std::optional<platform::URL> url_;
  std::shared_ptr<QNApp> app_;
  platform::UniqueFd processDescriptor_;

  mutable std::mutex mutex_;  // the fields below; never held while observers run
  std::uint64_t state_ = QNProcessStateUnknown;
  bool running_ = false;
  bool active_ = false;
  bool hidden_ = false;
  std::optional<platform::RunningApplication> runningApplication_;
  std::weak_ptr<QNProcessManager> manager_;
};
