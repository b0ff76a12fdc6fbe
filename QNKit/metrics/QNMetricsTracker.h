// The anonymous usage metrics of the application: a registry of QNMetric
// objects by identity, the counts of each calendar day closed into a
// papercut record at local midnight, and the whole state kept in the user
// default "Metrics" (one keyed archive per system identifier) between
// launches.
//
// Updates never block the caller: they are queued on the tracker's private
// serial queue (and dropped while the user has opted out). Storing,
// restoring and anything that must see every earlier update run on that
// queue synchronously.
//
// Locks, always taken in this order: the tracker's monitor (held by every
// queued operation), then the registry lock or the papercut lock, then the
// lock of the newest papercut dates, then a metric's monitor.
//
// Submission (QNMetricsTrackerSubmission.cpp): once started, all pending
// papercuts go to the metrics server in one JSON request at most once per
// 86400 s, never while the user has opted out; a consideration follows every
// change of the opt-out, of network availability and every midnight. While
// the user has opted out nothing gathered is kept for submission: opting out
// or in again discards the papercuts and counts made so far, and the midnight
// papercut only resets the metrics.
//
// Common metrics (QNMetricsTrackerCommonMetrics.cpp): the machine, the
// system, usage and input devices, registered once at start-up.
//
// Papercut record: "packageID", "applicationID", "metrics" (entries of
// "identifier", "primary", "secondary", "value"), "totalUsageDays",
// "timestamp" (whole seconds since 1970), "channel", "applicationVersion".
// Key-value observable: "paperCuts".
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/metrics/QNMetric.h"
#include "QNKit/metrics/QNMetricsConstants.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Mutex.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Timer.h"
#include "platform/storage/UserDefaults.h"

class QNIOService;
class QNJSONRequest;
class QNNetworkAvailabilityMonitor;
class QNServiceQuery;

class QN_KIT_EXPORT QNMetricsTracker : public platform::Object {
 public:
  using Metrics = std::vector<std::shared_ptr<QNMetric>>;
  // The form of the JSON request's response handler.
  using SubmissionResponseHandler = std::function<void(
      QNJSONRequest& request, bool success, bool cancelled, const platform::Value& object,
      const std::shared_ptr<platform::Error>& error)>;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Made once: a new tracker that loads the stored state and saves it when
  // the application terminates. Lives as long as the process.
  static std::shared_ptr<QNMetricsTracker> sharedMetricsTracker();
  // A tracker of its own with the initial values; it loads nothing and does
  // not watch termination.
  static std::shared_ptr<QNMetricsTracker> create();
  ~QNMetricsTracker() override;

  // The per-user, per-host "MetricsRandomSystemID" of the application's
  // domain, made (a new UUID) when missing.
  static std::string systemID();
  // "{identifier}-{primary}-{secondary}", absent parts empty.
  static std::string _unifiedIDForIdentifier(const std::string& identifier,
                                             const std::optional<std::string>& primary,
                                             const std::optional<std::string>& secondary);

  // ---- Queued updates: nothing while disabled; otherwise queued, and the
  // metric is found or made and registered on the queue.
  void updateMetricValue(std::int64_t value, const std::string& identifier,
                         std::optional<std::string> primary, std::optional<std::string> secondary);
  void startOrContinueUsageWithAutostopAfterInterval(double interval, const std::string& identifier,
                                                     std::optional<std::string> primary,
                                                     std::optional<std::string> secondary);
  void stopUsageForIdentifier(const std::string& identifier, std::optional<std::string> primary,
                              std::optional<std::string> secondary);
  void setFixedValue(std::int64_t value, const std::string& identifier,
                     std::optional<std::string> primary, std::optional<std::string> secondary);

  // ---- Registry (any thread).
  // False, changing nothing, for no metric or an identity already registered.
  bool addMetric(const std::shared_ptr<QNMetric>& metric);
  void removeMetric(const std::shared_ptr<QNMetric>& metric);
  std::shared_ptr<QNMetric> _findMetricForIdentifier(const std::string& identifier,
                                                     const std::optional<std::string>& primary,
                                                     const std::optional<std::string>& secondary,
                                                     std::string* outKey = nullptr);
  // The registered metric, made and registered when there is none.
  std::shared_ptr<QNMetric> metricForIdentifier(const std::string& identifier,
                                                const std::optional<std::string>& primary,
                                                const std::optional<std::string>& secondary);
  // ... then its compute block (called with phase 0 under the registry lock)
  // and storage flag are set.
  std::shared_ptr<QNMetric> metricForIdentifier(const std::string& identifier,
                                                const std::optional<std::string>& primary,
                                                const std::optional<std::string>& secondary,
                                                QNMetric::ComputeMetricBlock computation,
                                                bool needsPersistentStorage);
  // ... as a fixed value: the value, no persistent storage, and at most one
  // papercut a day (86400 s).
  std::shared_ptr<QNMetric> metricForIdentifier(const std::string& identifier,
                                                const std::optional<std::string>& primary,
                                                const std::optional<std::string>& secondary,
                                                std::int64_t value);
  // The same with primary and secondary from an attribute dictionary: the
  // "…Value" text, else the shared rule checker's value of the
  // "…Expression".
  std::shared_ptr<QNMetric> metricForIdentifier(const std::string& identifier,
                                                const platform::Value& attributes,
                                                std::int64_t value);

  // ---- The queue. Blocks run while the tracker's monitor is held.
  // Returns at once; nothing for an empty block.
  void performMetricsOperation(std::function<void()> block);
  // Runs the block after every operation queued before it and returns after
  // it; an empty block only waits.
  void settleOutstandingOperationsWithOperationSync(std::function<void()> block);

  // ---- State.
  // Restores this system's entry of "Metrics", then considers the day's
  // papercut and sets the midnight timer.
  void loadFromPreferences();
  // Writes this system's entry of "Metrics", keeping the other entries.
  void saveToPreferences();
  std::optional<platform::Data> storeAsData();
  // False (nothing changed) for no data, data that does not unarchive or an
  // archive that is not a dictionary.
  bool restoreFromData(const std::optional<platform::Data>& data);

  // ---- Papercuts.
  void makePaperCutWithTimestamp(platform::Date timestamp);
  // Closes the counting period into a papercut when the day has changed and,
  // with `schedule`, sets the timer for just after the next local midnight.
  void considerAutomaticPapercutWithSchedule(bool schedule);
  // Whether today (local calendar) is another day than the time base's.
  bool shouldPerformAutomaticPapercut();
  platform::Value _papercutDictWithTimestamp(platform::Date timestamp, bool reset);
  platform::Array _compileMetricsDataSetsFromMetrics(const Metrics& metrics, bool reset);
  // Records without metric entries or timestamp are dropped.
  void _addPapercut(const platform::Value& record);
  // The midnight timer's action.
  void _automaticPapercutTimer(const std::shared_ptr<platform::Timer>& timer);
  // Whole days (rounded) from the origin time to the date (now when none).
  std::int64_t totalUsageDaysUntil(std::optional<platform::Date> date);
  // Lower-case hexadecimal MD5 digest of the UTF-8 text.
  static std::string _md5ChecksumOfString(const std::string& text);

  // ---- Submission.
  // Enables automatic submission, considers one now and on every change of
  // the opt-out.
  void start();
  // Submits unless not started, opted out, or submitted less than 86400 s
  // ago; `date` (default: 60 s ago) is recorded when the server took it.
  void considerAutoSubmissionWithSubmissionDate(std::optional<platform::Date> date);
  void submitDataWithResponseHandler(SubmissionResponseHandler handler,
                                     std::optional<platform::Date> date);
  // {"papercuts": [...]} as JSON after closing a finished day; nothing
  // without papercuts.
  std::optional<platform::Data> dataForSubmissionSync();
  // Removes the papercuts the receipt lists as processed; false for a reply
  // that is no receipt.
  bool handleSubmissionReceipt(const std::optional<platform::Data>& data);
  std::shared_ptr<QNJSONRequest> submissionRequest() const { return submissionRequest_.get(); }
  // Every change of the monitor's `networkAvailable` considers a submission
  // (the shared tracker watches the shared monitor).
  void observeNetworkAvailability(const std::shared_ptr<QNNetworkAvailabilityMonitor>& monitor);

  // ---- Common metrics.
  // Registers the metrics of the machine, the system and usage; once per
  // process.
  void addCommonMetrics();
  // Watches the HID interfaces for input-device kinds; a second call does
  // nothing.
  void addInputDeviceMetrics();
  // The rule checker's "version.computerModel" and
  // "version.computerIdentifier", computed once per process.
  static std::optional<std::string> computerModel();
  static std::optional<std::string> computerIdentifier();
  void _powerSourceUpdate();
  void _clearHasStarted();
  // The input-device query's probe: records the device's kind; always false.
  bool serviceQueryProbeNewService(QNServiceQuery& query,
                                   const std::shared_ptr<QNIOService>& service);

  // ---- Settings.
  // Keeps the defaults and sets `enabled` from the shared defaults
  // controller's "QNMetricsDisabled".
  void setSettingsUserDefaults(std::shared_ptr<platform::UserDefaults> defaults);
  void setChannel(std::string channel);

  // ---- Fields (read and written atomically).
  platform::Date metricsOriginTime() const { return metricsOriginTime_.get(); }
  void setMetricsOriginTime(platform::Date date) { metricsOriginTime_.set(date); }
  platform::Date metricsTimeBase() const { return metricsTimeBase_.get(); }
  void setMetricsTimeBase(platform::Date date) { metricsTimeBase_.set(date); }
  // The registry in order of registration.
  Metrics metrics() const;
  // Papercut records not yet acknowledged by the metrics server.
  platform::Array paperCuts() const;
  void setPaperCuts(platform::Array paperCuts);
  // Metric identifier → newest papercut timestamp that carried it.
  platform::Dictionary lastPaperCutDateByMetricID() const;
  std::optional<platform::Date> lastAutoSubmissionDate() const {
    return lastAutoSubmissionDate_.get();
  }
  void setLastAutoSubmissionDate(std::optional<platform::Date> date) {
    lastAutoSubmissionDate_.set(date);
  }
  // A dictionary kept with the state.
  platform::Value userData() const { return userData_.get(); }
  void setUserData(platform::Value userData) { userData_.set(std::move(userData)); }
  const std::shared_ptr<platform::DispatchQueue>& metricsOperationQueue() const {
    return metricsOperationQueue_;
  }
  std::shared_ptr<platform::Timer> automaticPapercutTimer() const {
    return automaticPapercutTimer_.get();
  }
  std::string channel() const { return channel_.get(); }
  bool autoSubmissionEnabled() const { return autoSubmissionEnabled_; }
  void setAutoSubmissionEnabled(bool enabled) { autoSubmissionEnabled_ = enabled; }
  bool autoSubmissionScheduled() const { return autoSubmissionScheduled_; }
  void setAutoSubmissionScheduled(bool scheduled) { autoSubmissionScheduled_ = scheduled; }
  std::optional<platform::URL> metricsPostURL() const { return metricsPostURL_.get(); }
  void setMetricsPostURL(std::optional<platform::URL> url) { metricsPostURL_.set(std::move(url)); }
  std::shared_ptr<platform::UserDefaults> userDefaults() const { return userDefaults_.get(); }
  void setUserDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
    userDefaults_.set(std::move(defaults));
  }
  std::shared_ptr<platform::UserDefaults> settingsUserDefaults() const {
    return settingsUserDefaults_.get();
  }
  // False while the user has opted out: the queued updates do nothing.
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  std::string className() const override { return "QNMetricsTracker"; }

  struct Private {};
  explicit QNMetricsTracker(Private);

 private:
  // Queues `work` on the metric of the identity unless disabled.
  void queueMetricUpdate(const std::string& identifier, std::optional<std::string> primary,
                         std::optional<std::string> secondary, std::function<void(QNMetric&)> work);
  void observeTermination();
  // saveToPreferences at termination, removing removedAtTermination_ in the write.
  void saveAtTermination();
  // Writes this system's entry of "Metrics" and `alongside` in one write.
  void saveToPreferencesWith(std::vector<std::pair<std::string, platform::Value>> alongside);
  // Replaces the midnight timer (main thread).
  void installAutomaticPapercutTimer(platform::AbsoluteTime fireDate);
  // Reads the opt-out into `enabled`; a change discards what was gathered.
  // True while opted out.
  bool applyOptOut();
  // Drops every papercut and resets every metric (on the queue).
  void discardGatheredMetrics();
  void finishSubmission();
  // The monitor whose availability the tracker follows (the shared one
  // unless observeNetworkAvailability named another).
  std::shared_ptr<QNNetworkAvailabilityMonitor> networkMonitor() const;

  // The registry.
  mutable platform::RecursiveMutex registryLock_;
  Metrics metrics_ PLATFORM_GUARDED_BY(registryLock_);
  std::unordered_map<std::string, std::shared_ptr<QNMetric>> metricsDict_
      PLATFORM_GUARDED_BY(registryLock_);

  mutable platform::RecursiveMutex paperCutsLock_;
  platform::Array paperCuts_ PLATFORM_GUARDED_BY(paperCutsLock_);
  mutable platform::RecursiveMutex lastPaperCutDatesLock_;
  platform::Dictionary lastPaperCutDateByMetricID_ PLATFORM_GUARDED_BY(lastPaperCutDatesLock_);

  QNAtomicProperty<platform::Date> metricsOriginTime_;
  QNAtomicProperty<platform::Date> metricsTimeBase_;
  QNAtomicProperty<std::optional<platform::Date>> lastAutoSubmissionDate_;
  QNAtomicProperty<platform::Value> userData_;
  QNAtomicProperty<std::shared_ptr<platform::Timer>> automaticPapercutTimer_;
  QNAtomicProperty<std::string> channel_;
  QNAtomicProperty<std::optional<platform::URL>> metricsPostURL_;
  QNAtomicProperty<std::shared_ptr<platform::UserDefaults>> userDefaults_;
  QNAtomicProperty<std::shared_ptr<platform::UserDefaults>> settingsUserDefaults_;

  const std::shared_ptr<platform::DispatchQueue> metricsOperationQueue_;
  std::atomic<bool> autoSubmissionEnabled_{false};
  std::atomic<bool> autoSubmissionScheduled_{false};
  std::atomic<bool> enabled_{true};
  platform::NotificationCenter::ObserverToken terminationObserver_ = 0;
  QNAtomicProperty<std::shared_ptr<QNJSONRequest>> submissionRequest_;
  QNAtomicProperty<std::shared_ptr<QNNetworkAvailabilityMonitor>> networkMonitor_;
  std::atomic<bool> optOutObserved_{false};
  std::atomic<bool> commonMetricsAdded_{false};
  // A key the save at termination removes in its write (the crash marker the
  // common metrics set at start), so ending writes the file once.
  QNAtomicProperty<std::optional<std::string>> removedAtTermination_;
};
