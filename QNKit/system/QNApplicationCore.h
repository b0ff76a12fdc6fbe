// The shared watcher of the running applications of the user's session:
// process-information records by process identifier, serial number or bundle
// identifier (cached), the three application events for its observers, a
// short-lived list of processes asked to quit, and the operations that act
// on a process or look an application up by its bundle identifier.
//
// Main thread only: its caches, observers and quit list have no lock, and its
// notifications and application events arrive on the main thread. Debug
// builds stop at a call from another thread; the class operations that only
// read their arguments (isPIDvalid, processSerialNumberFromProcessInfoDictionary,
// …) may be called anywhere.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/ApplicationEventTarget.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Timer.h"

// Keys the core adds to a process-information record.
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationBundleIdentifierKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationNameKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationPathKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationProcessIdentifierKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationPSNHighKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationPSNLowKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreApplicationQuitDateKey[];
QN_KIT_EXPORT extern const char kQNApplicationCoreAppNamePrefix[];
// Event names; listeners compare them by string equality.
QN_KIT_EXPORT extern const char kQNApplicationCoreEventApplicationLaunched[];
QN_KIT_EXPORT extern const char kQNApplicationCoreEventApplicationQuit[];
QN_KIT_EXPORT extern const char kQNApplicationCoreEventFrontApplicationChanged[];

class QNApplicationCore;

class QN_KIT_EXPORT QNApplicationCoreObserver {
 public:
  virtual ~QNApplicationCoreObserver() = default;
  virtual void applicationCore(const std::shared_ptr<QNApplicationCore>& core,
                               const std::string& eventName,
                               const platform::Value& processInfo) = 0;
};

class QN_KIT_EXPORT QNApplicationCore : public platform::Object {
 public:
  // The shared core, made on first use (main thread).
  static std::shared_ptr<QNApplicationCore> sharedCore();
  // A core of its own (registered and filled like the shared one); it ends
  // its registrations when it goes away.
  static std::shared_ptr<QNApplicationCore> create();

  ~QNApplicationCore() override;

  // Observers are not retained; registering one twice changes nothing.
  void addObserver(const std::shared_ptr<QNApplicationCoreObserver>& listener);
  void removeObserver(const std::shared_ptr<QNApplicationCoreObserver>& listener);

  // Records (nil when none).
  platform::Value processInfoForPIDNumber(const platform::Value& pidNumber);
  platform::Value processInfoForPSN(const platform::ProcessSerialNumber* psn);
  platform::Value processInfoForPSNValue(const platform::Value& psnValue);
  platform::Value cachedProcessInfoForPIDNumber(const platform::Value& pidNumber) const;
  platform::Value processInfoForApplicationWithBundleIdentifier(
      const std::string* bundleIdentifier);
  platform::Value processInfoForApplicationWithBundleIdentifier(
      const std::string& bundleIdentifier) {
    return processInfoForApplicationWithBundleIdentifier(&bundleIdentifier);
  }

  // Running processes in the Process Manager's order: records, or with a
  // return key each record's value for it without repeats.
  platform::Array runningProcessesOnlyDockedApps(bool onlyDockedApps, const std::string* returnKey);
  platform::Array runningProcessesOnlyDockedApps(bool onlyDockedApps) {
    return runningProcessesOnlyDockedApps(onlyDockedApps, nullptr);
  }
  platform::Array runningProcessesBundleIdentifiersOnlyDockedApps(bool onlyDockedApps);

  platform::Value frontApplicationProcessInfo();
  platform::Value frontApplicationBundleIdentifier();
  platform::Value frontApplicationName();

  static bool processSerialNumberFromProcessInfoDictionary(const platform::Value& processInfo,
                                                           platform::ProcessSerialNumber* psn);
  static platform::Value processSerialNumberValueFromProcessInfoDictionary(
      const platform::Value& processInfo);
  static bool pidFromProcessInfoDictionary(const platform::Value& processInfo, std::int32_t* pid);

  static bool isPIDvalid(std::int32_t pid);
  static bool isPIDNumberValid(const platform::Value& pidNumber);
  static bool isPSNValid(const platform::ProcessSerialNumber* psn);
  static bool isBackgroundAppWithProcessInfo(const platform::Value& processInfo);

  // The quit list.
  void notifyOfApplicationQuitWithProcessInfo(const platform::Value& processInfo);
  bool hasApplicationQuitWithProcessInfo(const platform::Value& processInfo) const;
  void _pruneApplicationQuit(const platform::Value& sender);

  void notifyObserversWithEvent(const std::string* eventName, const platform::Value& processInfo);
  void notifyObserversWithEvent(const std::string& eventName, const platform::Value& processInfo) {
    notifyObserversWithEvent(&eventName, processInfo);
  }

  // Event intake: a notification, an application event, or both.
  void _applicationChanged(const platform::Notification* notification);
  void _applicationChanged(const platform::Notification* notification,
                           const platform::ApplicationEvent* event);
  void _recomputeFrontApplication();
  // The application-event handler: hands the event to the core and answers
  // kEventNotHandledErr so that other handlers still run.
  static std::int32_t HandleApplicationEvent(const platform::ApplicationEvent& event,
                                             QNApplicationCore* core);

  // Process control. Each answers whether it did what it says.
  // The Apple event is sent without waiting for a reply; the answer says
  // whether the application accepted it.
  bool sendAppleEventWithAppleEventClass(std::uint32_t eventClass, std::uint32_t eventID,
                                         const platform::ProcessSerialNumber* psn);
  bool hideProcessWithProcessInfo(const platform::Value& processInfo);
  bool showProcessWithProcessInfo(const platform::Value& processInfo);
  bool showHideProcessWithProcessInfo(const platform::Value& processInfo);
  bool makeFrontProcessWithProcessInfo(const platform::Value& processInfo);
  bool bringToFrontAndReopenProcessWithProcessInfo(const platform::Value& processInfo);
  // A quit that cannot be sent leaves the process in every look-up.
  bool quitProcessWithProcessInfo(const platform::Value& processInfo);
  bool killProcessWithProcessInfo(const platform::Value& processInfo);

  // Application look-ups by bundle identifier.
  bool makeSureRunsWithBundleIdentifier(const std::string* bundleIdentifier, bool activate);
  bool isApplicationRunningWithBundleIdentifier(const std::string* bundleIdentifier);
  platform::Value pathForApplicationWithBundleIdentifier(const std::string* bundleIdentifier);
  platform::Value infoDictionaryOfApplicationWithBundleIdentifier(
      const std::string* bundleIdentifier, bool localized);
  platform::Value versionOfApplicationWithBundleIdentifier(const std::string* bundleIdentifier);
  platform::Value nameOfApplicationWithBundleIdentifier(const std::string* bundleIdentifier,
                                                        bool localized);
  platform::Value nameOfApplicationWithProcessInfoDictionary(const platform::Value& processInfo,
                                                             bool localized);
  static platform::Value bundleIdentifierOfApplicationWithProcessInfoDictionary(
      const platform::Value& processInfo);
  static platform::Value informationForApplicationAtPath(const std::string& path);

  std::string description() const override;

  struct Private {};
  explicit QNApplicationCore(Private) {}

 private:
  void start();
  platform::Value recordFromPSN(platform::ProcessSerialNumber psn);
  void cacheRecord(const platform::Value& record, const std::string& lowerCasedIdentifier);

  // Fields in the order of the class's description.
  platform::ApplicationEventTarget::HandlerToken appSwitchEventHandler_ = 0;
  platform::Dictionary cachedApplicationNames_;
  platform::Dictionary cachedApplicationInfoByBundleIdentifier_;
  platform::Dictionary cachedApplicationInfoByPID_;
  std::vector<std::weak_ptr<QNApplicationCoreObserver>> appEventObservers_;
  std::optional<std::string> lastFrontAppBundleIdentifier_;
  std::optional<platform::Array> applicationQuits_;
  std::shared_ptr<platform::Timer> applicationQuitsPruneTimer_;
  std::vector<std::pair<platform::NotificationCenter*, platform::NotificationCenter::ObserverToken>>
      registrations_;
};
