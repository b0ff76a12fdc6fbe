/*
 * Keeps a registry of metrics, closes each local calendar day's counts into a papercut record and
 * carries the state between launches in the user defaults. Updates run on a serial queue under the
 * tracker's monitor; when the calendar day has changed since the time base, the metrics are
 * compiled into a record, the counters are reset and the time base moves to now. Saving first lets
 * the queued updates finish, then archives the state under this system's ID. The registry, the
 * papercuts and the last papercut dates each have a lock of their own, so they can be read without
 * the monitor.
 */
#include "QNKit/metrics/QNMetricsTracker.h"

#include <cmath>
#include <utility>

#include "QNKit/NSCategories/QNAbsoluteTimeFire.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "QNKit/metrics/QNMetricsTrackerKeys.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "platform/core/Calendar.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/core/UUID.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/ui/Application.h"

namespace {

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

using Lock = std::lock_guard<std::recursive_mutex>;

// Holds a dictionary from system ID to archived state, so one defaults domain can keep the states
// of several systems.
constexpr const char* kMetricsDefaultsKey = "Metrics";
constexpr const char* kSystemIDKey = "MetricsRandomSystemID";
constexpr const char* kDefaultPostURL = "https://metrics.quenlark.com/app/catalog/metrics/post";
// Fixed values survive a reset, so this limit, in seconds, is what keeps them out of further
// papercuts on the same day.
constexpr double kFixedValueSubmissionFrequency = 86400.0;
constexpr double kSecondsPerDay = 86400.0;

// Keys of the stored state.
constexpr const char* kTimeBaseKey = "TimeBase";
constexpr const char* kOriginTimeKey = "OriginTime";
constexpr const char* kDataKey = "Data";
constexpr const char* kStorageKey = "Storage";
constexpr const char* kPaperCutsArchiveKey = "PaperCuts";
constexpr const char* kLastPaperCutDateByMetricIDKey = "LastPaperCutDateByMetricID";
constexpr const char* kSavedStatePaperCutKey = "SavedStatePaperCut";
constexpr const char* kLastAutoSubmissionDateKey = "LastAutoSubmissionDate";

// Keys of a papercut record and of its metric entries.
constexpr const char* kApplicationIDKey = "applicationID";
constexpr const char* kMetricsKey = "metrics";
constexpr const char* kTotalUsageDaysKey = "totalUsageDays";
constexpr const char* kTimestampKey = "timestamp";
constexpr const char* kChannelKey = "channel";
constexpr const char* kApplicationVersionKey = "applicationVersion";
constexpr const char* kEntryIdentifierKey = "identifier";
constexpr const char* kEntryPrimaryKey = "primary";
constexpr const char* kEntrySecondaryKey = "secondary";
constexpr const char* kEntryValueKey = "value";

// A dictionary filled in a fixed key order that ends at the first missing
// value, so that a record never has a later key without an earlier one.
class OrderedRecord {
 public:
  // Once a value is missing, later calls are ignored even when they bring one: adding a, a missing
  // b and then c gives a record with a alone.
  OrderedRecord& add(const char* key, Value value) {
    if (ended_ || value.isNone()) {
      ended_ = true;
    } else {
      entries_.emplace(Value(key), std::move(value));
    }
    return *this;
  }
  // Moves the entries out, so it is called once, at the end of the chain.
  Value value() { return Value(std::move(entries_)); }

 private:
  Dictionary entries_;
  bool ended_ = false;
};

// Turns an empty text into a missing value, which ends an OrderedRecord at that key.
Value nonEmptyText(std::string text) { return text.empty() ? Value() : Value(std::move(text)); }

Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The text a primary or secondary key takes from an attribute value.
std::optional<std::string> keyText(const Value& value) {
  // Numbers are accepted as their description; other types count as no key at all.
  if (value.isString()) return value.asString();
  if (value.isNumber()) return value.description();
  return std::nullopt;
}

std::optional<platform::CalendarDate> localDate(double referenceSeconds) {
  return platform::Calendar::components(Date{referenceSeconds}, platform::Clock::timeZoneName());
}

// One second past the next local midnight: the calendar day after today's,
// which holds on days of 23 and of 25 hours alike.
std::optional<platform::AbsoluteTime> nextPapercutFireDate(platform::AbsoluteTime now) {
  const auto today = localDate(now);
  if (!today) return std::nullopt;
  // On 31 January this asks for day 32 at 00:00:01 and relies on the calendar to carry it over
  // into 1 February.
  const platform::CalendarDate tomorrow{today->year, today->month, today->day + 1, 0, 0, 1};
  const auto fireDate = platform::Calendar::date(tomorrow, platform::Clock::timeZoneName());
  // A date that is not ahead of now would make the timer fire at once and schedule itself again,
  // so none is given.
  if (!fireDate || !(fireDate->timeIntervalSinceReferenceDate > now)) return std::nullopt;
  return fireDate->timeIntervalSinceReferenceDate;
}

// The classes a stored state may hold.
const platform::ClassNameSet& stateClasses() {
  // Decoding is limited to these classes. A value of a new type in the stored state needs its
  // class listed here, or restoring will not accept it; QNMetric is here for the metrics
  // themselves.
  static const platform::ClassNameSet classes{"NSDictionary", "NSArray", "NSDate",  "NSNumber",
                                              "NSString",     "NSData",  "QNMetric"};
  return classes;
}

}  // namespace

// ---- Making and ending ----

const std::shared_ptr<platform::Class>& QNMetricsTracker::runtimeClass() {
  using T = QNMetricsTracker;
  // The papercuts are published without a setter; the code that changes them announces it with a
  // KeyValueChangeScope.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<T>("QNMetricsTracker", platform::Class::root())
          .property(
              kQNMetricsTrackerPaperCutsKey, "T@\"NSMutableArray\",&",
              [](const T& t) { return Value(t.paperCuts()); }, nullptr, false)
          .commit();
  return cls;
}

std::shared_ptr<QNMetricsTracker> QNMetricsTracker::sharedMetricsTracker() {
  // Tests start each case on a fresh host and state root; the shared tracker
  // starts afresh with them.
  static platform::NoDestructor<platform::SharedInstanceSlot<QNMetricsTracker>> slot;
  // Setup is a second step because loading and observing call shared_from_this(), which works only
  // once a shared pointer owns the tracker. Termination is observed after loading, so the save
  // made at termination comes after the stored state was read.
  return slot->get(
      [] { return create(); },
      [](const std::shared_ptr<QNMetricsTracker>& tracker) {
        tracker->observeNetworkAvailability(QNNetworkAvailabilityMonitor::sharedMonitor());
        tracker->loadFromPreferences();
        tracker->observeTermination();
      });
}

std::shared_ptr<QNMetricsTracker> QNMetricsTracker::create() {
  runtimeClass();
  // Must precede any decoding, or the archive would hold a class name the unarchiver does not
  // know.
  QNMetric::registerArchiveClass();
  return std::make_shared<QNMetricsTracker>(Private{});
}

QNMetricsTracker::QNMetricsTracker(Private)
    : metricsOriginTime_(Date{platform::Clock::now()}),
      metricsTimeBase_(metricsOriginTime_.get()),
      userData_(Value(Dictionary{})),
      channel_(kQNMetricsChannelDefault),
      metricsPostURL_(platform::URL::fromString(kDefaultPostURL)),
      userDefaults_(platform::UserDefaults::standardUserDefaults()),
      settingsUserDefaults_(userDefaults_.get()),
      metricsOperationQueue_(platform::DispatchQueue::createSerial("")) {
  // Submission follows network availability; that observation comes with
  // the submission itself.
}

// The timer and the termination observer refer to the tracker weakly, so they do not keep it alive
// and are taken down here instead.
QNMetricsTracker::~QNMetricsTracker() {
  if (terminationObserver_)
    platform::NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
  // The common metrics' notification observers are owned by the tracker.
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (auto timer = automaticPapercutTimer_.get()) timer->invalidate();
}

void QNMetricsTracker::observeTermination() {
  // A strong pointer in the observer would keep the tracker alive for as long as it is registered,
  // and the destructor that removes it would not run.
  std::weak_ptr<QNMetricsTracker> weak =
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  auto application = platform::Application::sharedApplication();
  terminationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, application.get(),
      [weak](const platform::Notification&) {
        auto save = [weak] {
          if (auto tracker = weak.lock()) tracker->saveAtTermination();
        };
        // The process ends right after the notification: on the main thread
        // the save must happen now.
        if (platform::isMainThread()) {
          save();
        } else {
          platform::DispatchQueue::main()->async(save);
        }
      },
      this);
}

// ---- Identities ----

std::string QNMetricsTracker::systemID() {
  static platform::NoDestructor<std::mutex> creation;
  // Without the lock two first callers could each make an ID and one would go on using an ID that
  // is not the stored one.
  std::lock_guard<std::mutex> lock(*creation);
  const std::string domain = platform::UserDefaults::standardApplicationIdentifier();
  // The ID is kept for the current host, so preferences shared between machines do not make them
  // share an ID.
  const Value stored = platform::PreferenceDomains::valueForKey(kSystemIDKey, domain,
                                                                platform::PreferencesHost::Current);
  if (stored.isString() && !stored.asString().empty()) return stored.asString();
  std::string identifier = platform::UUID::createString();
  platform::PreferenceDomains::setValueForKey(kSystemIDKey, Value(identifier), domain,
                                              platform::PreferencesHost::Current);
  // Written out at once because the saved state is filed under this ID: if it were lost, the next
  // launch would make another and not find its state.
  platform::PreferenceDomains::synchronize();
  return identifier;
}

std::string QNMetricsTracker::_unifiedIDForIdentifier(const std::string& identifier,
                                                      const std::optional<std::string>& primary,
                                                      const std::optional<std::string>& secondary) {
  // For example "{open}-{panel}-{}" for identifier open, primary panel and no secondary. A missing
  // key and an empty one give the same ID and so the same metric.
  return "{" + identifier + "}-{" + primary.value_or("") + "}-{" + secondary.value_or("") + "}";
}

// ---- Queued updates ----

void QNMetricsTracker::queueMetricUpdate(const std::string& identifier,
                                         std::optional<std::string> primary,
                                         std::optional<std::string> secondary,
                                         std::function<void(QNMetric&)> work) {
  // Updates made while the tracker is disabled are dropped, not kept for later.
  if (!enabled()) return;
  // The strong pointer keeps the tracker alive until the queued work has run.
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  performMetricsOperation([self, identifier, primary = std::move(primary),
                           secondary = std::move(secondary), work = std::move(work)] {
    // The metric is looked up, and made if needed, when the work runs rather than when it was
    // queued.
    work(*self->metricForIdentifier(identifier, primary, secondary));
  });
}

void QNMetricsTracker::updateMetricValue(std::int64_t value, const std::string& identifier,
                                         std::optional<std::string> primary,
                                         std::optional<std::string> secondary) {
  // The value is a delta: updates of 3 and then 2 leave a new count at 5.
  queueMetricUpdate(identifier, std::move(primary), std::move(secondary),
                    [value](QNMetric& metric) { metric.updateValue(value); });
}

void QNMetricsTracker::startOrContinueUsageWithAutostopAfterInterval(
    double interval, const std::string& identifier, std::optional<std::string> primary,
    std::optional<std::string> secondary) {
  // The usage period starts when the queue reaches this work, since the metric reads the clock
  // itself.
  queueMetricUpdate(identifier, std::move(primary), std::move(secondary),
                    [interval](QNMetric& metric) {
                      metric.startOrContinueUsageWithAutostopAfterInterval(interval);
                    });
}

void QNMetricsTracker::stopUsageForIdentifier(const std::string& identifier,
                                              std::optional<std::string> primary,
                                              std::optional<std::string> secondary) {
  queueMetricUpdate(identifier, std::move(primary), std::move(secondary),
                    [](QNMetric& metric) { metric.stopUsage(); });
}

void QNMetricsTracker::setFixedValue(std::int64_t value, const std::string& identifier,
                                     std::optional<std::string> primary,
                                     std::optional<std::string> secondary) {
  if (!enabled()) return;
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  performMetricsOperation(
      [self, value, identifier, primary = std::move(primary), secondary = std::move(secondary)] {
        // The fourth argument picks the overload that sets the value and marks the metric as
        // fixed, so there is nothing left to do with the result.
        self->metricForIdentifier(identifier, primary, secondary, value);
      });
}

// ---- Registry ----

bool QNMetricsTracker::addMetric(const std::shared_ptr<QNMetric>& metric) {
  if (!metric) return false;
  // The key comes from the identity the metric has now. Its identifier, primary and secondary must
  // stay unchanged while it is registered, because removeMetric computes the key again.
  const std::string key =
      _unifiedIDForIdentifier(metric->identifier(), metric->primary(), metric->secondary());
  platform::RecursiveMutexLock lock(registryLock_);
  // A taken identity is refused before the list is touched, so list and dictionary stay in step.
  // The list keeps the order of registration, which is also the order of entries in a papercut.
  if (!metricsDict_.emplace(key, metric).second) return false;
  metrics_.push_back(metric);
  return true;
}

void QNMetricsTracker::removeMetric(const std::shared_ptr<QNMetric>& metric) {
  if (!metric) return;
  const std::string key =
      _unifiedIDForIdentifier(metric->identifier(), metric->primary(), metric->secondary());
  platform::RecursiveMutexLock lock(registryLock_);
  // Another object of the same identity stays registered.
  auto found = metricsDict_.find(key);
  if (found != metricsDict_.end() && found->second == metric) metricsDict_.erase(found);
  std::erase(metrics_, metric);
}

std::shared_ptr<QNMetric> QNMetricsTracker::_findMetricForIdentifier(
    const std::string& identifier, const std::optional<std::string>& primary,
    const std::optional<std::string>& secondary, std::string* outKey) {
  std::string key = _unifiedIDForIdentifier(identifier, primary, secondary);
  std::shared_ptr<QNMetric> metric;
  {
    platform::RecursiveMutexLock lock(registryLock_);
    auto found = metricsDict_.find(key);
    if (found != metricsDict_.end()) metric = found->second;
  }
  // The key is handed out even when no metric was found.
  if (outKey) *outKey = std::move(key);
  return metric;
}

std::shared_ptr<QNMetric> QNMetricsTracker::metricForIdentifier(
    const std::string& identifier, const std::optional<std::string>& primary,
    const std::optional<std::string>& secondary) {
  // Held over both the search and the insertion, so two threads asking for a new identity get the
  // same metric. The lock is recursive, as the calls below take it again.
  platform::RecursiveMutexLock lock(registryLock_);
  if (auto metric = _findMetricForIdentifier(identifier, primary, secondary)) return metric;
  auto metric = QNMetric::initWithIdentifier(identifier, primary, secondary);
  addMetric(metric);
  return metric;
}

std::shared_ptr<QNMetric> QNMetricsTracker::metricForIdentifier(
    const std::string& identifier, const std::optional<std::string>& primary,
    const std::optional<std::string>& secondary, QNMetric::ComputeMetricBlock computation,
    bool needsPersistentStorage) {
  platform::RecursiveMutexLock lock(registryLock_);
  auto metric = metricForIdentifier(identifier, primary, secondary);
  // Attaching calls the block with phase 0 while the registry lock is held. The storage flag is
  // set afterwards, so it replaces whatever the block set in that call.
  metric->setComputeMetricBlock(std::move(computation));
  metric->setNeedsPersistentStorage(needsPersistentStorage);
  return metric;
}

std::shared_ptr<QNMetric> QNMetricsTracker::metricForIdentifier(
    const std::string& identifier, const std::optional<std::string>& primary,
    const std::optional<std::string>& secondary, std::int64_t value) {
  platform::RecursiveMutexLock lock(registryLock_);
  auto metric = metricForIdentifier(identifier, primary, secondary);
  metric->setValue(value);
  // Not persistent means that the value is neither archived nor zeroed by a reset; it stays until
  // it is set again.
  metric->setNeedsPersistentStorage(false);
  metric->setSubmissionFrequency(kFixedValueSubmissionFrequency);
  return metric;
}

std::shared_ptr<QNMetric> QNMetricsTracker::metricForIdentifier(const std::string& identifier,
                                                                const Value& attributes,
                                                                std::int64_t value) {
  auto keyFrom = [&attributes](const char* valueKey,
                               const char* expressionKey) -> std::optional<std::string> {
    const Value text = attributes[Value(valueKey)];
    // A direct value wins over an expression. One that is neither text nor number gives no key,
    // and the expression is not tried.
    if (!text.isNone()) return keyText(text);
    const Value expression = attributes[Value(expressionKey)];
    if (!expression.isString()) return std::nullopt;
    return keyText(QNRuleChecker::sharedChecker()->computeFunction(expression.asString()));
  };
  return metricForIdentifier(
      identifier,
      keyFrom(kQNMetricsAttributePrimaryValueKey, kQNMetricsAttributePrimaryExpressionKey),
      keyFrom(kQNMetricsAttributeSecondaryValueKey, kQNMetricsAttributeSecondaryExpressionKey),
      value);
}

// ---- The queue ----

void QNMetricsTracker::performMetricsOperation(std::function<void()> block) {
  if (!block) return;
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  // The queue puts the operations in order; the monitor also keeps them apart from code that runs
  // outside the queue, such as the end of loadFromPreferences.
  metricsOperationQueue_->async([self, block = std::move(block)] {
    Lock lock(self->monitor());
    block();
  });
}

void QNMetricsTracker::settleOutstandingOperationsWithOperationSync(std::function<void()> block) {
  // Returns after everything queued earlier has run. The caller must not hold the monitor: an
  // operation ahead in the queue would wait for the monitor while this call waits for the
  // operation.
  metricsOperationQueue_->sync([this, &block] {
    Lock lock(monitor());
    if (block) block();
  });
}

// ---- State ----

void QNMetricsTracker::loadFromPreferences() {
  if (auto defaults = userDefaults()) {
    const Value entry = defaults->dictionaryForKey(kMetricsDefaultsKey)[Value(systemID())];
    if (entry.isData())
      settleOutstandingOperationsWithOperationSync(
          [this, &entry] { restoreFromData(entry.asData()); });
  }
  // Taken only now, after the restore has settled the queue, because waiting for the queue with
  // the monitor held could block both sides.
  Lock lock(monitor());
  // If the restore closed an earlier day, the time base is already now and this just schedules the
  // timer. It makes a papercut itself when the day changed but the stored state held no saved
  // record.
  considerAutomaticPapercutWithSchedule(true);
}

void QNMetricsTracker::saveToPreferences() { saveToPreferencesWith({}); }

void QNMetricsTracker::saveAtTermination() {
  std::vector<std::pair<std::string, Value>> removals;
  // An empty value stands for removal, and it travels in the same write as the state.
  if (const auto key = removedAtTermination_.get()) removals.emplace_back(*key, Value());
  saveToPreferencesWith(std::move(removals));
}

void QNMetricsTracker::saveToPreferencesWith(std::vector<std::pair<std::string, Value>> alongside) {
  auto defaults = userDefaults();
  if (!defaults) return;
  if (const auto data = storeAsData()) {
    // Reads the whole dictionary and replaces one entry, so states stored under other system IDs
    // stay.
    Value stored = defaults->dictionaryForKey(kMetricsDefaultsKey);
    if (!stored.isDictionary()) stored = Value(Dictionary{});
    stored.set(Value(systemID()), Value(*data));
    alongside.emplace_back(kMetricsDefaultsKey, std::move(stored));
  }
  // Without archived data the removals are still written; with neither there is nothing to do.
  if (alongside.empty()) return;
  defaults->setObjectsForKeys(alongside);
  defaults->synchronize();
}

std::optional<platform::Data> QNMetricsTracker::storeAsData() {
  std::optional<platform::Data> data;
  // Updates queued before the save are therefore part of it. Capturing `data` by reference works
  // because the call waits for the block.
  settleOutstandingOperationsWithOperationSync([this, &data] {
    Array stored;
    {
      platform::RecursiveMutexLock lock(registryLock_);
      for (const auto& metric : metrics_) {
        // Fixed values are left out, since they are set afresh at each launch.
        if (metric->needsPersistentStorage()) stored.emplace_back(metric);
      }
    }
    const Date timeBase = metricsTimeBase();
    // The counts of the period under way, computed but not reset.
    Value savedState = _papercutDictWithTimestamp(timeBase, false);
    const auto lastAutoSubmission = lastAutoSubmissionDate();
    // The last submission date may well be missing and therefore comes last: an OrderedRecord
    // stops at the first gap, and at this place it loses nothing else.
    Value state = OrderedRecord()
                      .add(kTimeBaseKey, Value(timeBase))
                      .add(kOriginTimeKey, Value(metricsOriginTime()))
                      .add(kDataKey, Value(std::move(stored)))
                      .add(kStorageKey, userData())
                      .add(kPaperCutsArchiveKey, Value(paperCuts()))
                      .add(kLastPaperCutDateByMetricIDKey, Value(lastPaperCutDateByMetricID()))
                      .add(kSavedStatePaperCutKey, std::move(savedState))
                      .add(kLastAutoSubmissionDateKey,
                           lastAutoSubmission ? Value(*lastAutoSubmission) : Value())
                      .value();
    data = platform::KeyedArchiver::archivedData(state, nullptr);
  });
  return data;
}

bool QNMetricsTracker::restoreFromData(const std::optional<platform::Data>& data) {
  // Up to the point where the monitor is taken nothing has been changed, so a false answer leaves
  // the tracker as it was.
  if (!data) return false;
  const auto state = platform::KeyedUnarchiver::unarchivedObject(*data, stateClasses(), nullptr);
  if (!state || !state->isDictionary()) return false;
  auto entry = [&state](const char* key) { return (*state)[Value(key)]; };
  auto dateOrNow = [&entry](const char* key) {
    const Value date = entry(key);
    // A missing time base becomes now, so no day change is seen and no papercut is made from it.
    return date.isDate() ? date.asDate() : Date{platform::Clock::now()};
  };

  Lock lock(monitor());
  setMetricsTimeBase(dateOrNow(kTimeBaseKey));
  setMetricsOriginTime(dateOrNow(kOriginTimeKey));
  const Value storage = entry(kStorageKey);
  setUserData(storage.isDictionary() ? storage : Value(Dictionary{}));
  setPaperCuts(entry(kPaperCutsArchiveKey).asArray());
  {
    platform::RecursiveMutexLock dates(lastPaperCutDatesLock_);
    lastPaperCutDateByMetricID_ = entry(kLastPaperCutDateByMetricIDKey).asDictionary();
  }
  const Value lastAutoSubmission = entry(kLastAutoSubmissionDateKey);
  setLastAutoSubmissionDate(lastAutoSubmission.isDate()
                                ? std::optional<Date>(lastAutoSubmission.asDate())
                                : std::nullopt);
  // A metric registered already (made before loading) stays as it is.
  const Value stored = entry(kDataKey);
  for (const Value& item : stored.asArray()) addMetric(item.asObject<QNMetric>());

  const Value savedState = entry(kSavedStatePaperCutKey);
  // Say the last save on Monday held a count of 7 and the next launch is on Tuesday: the saved
  // record with 7 becomes Monday's papercut, and metrics registered since this launch do not get
  // into it.
  if (savedState.isDictionary() && shouldPerformAutomaticPapercut()) {
    // The counts at the last save close the day they were made on (kept for
    // submission unless the user opted out); the counters start again from 0
    // today.
    if (enabled()) _addPapercut(savedState);
    // Called for the reset alone: the record is dropped, the persistent counters go to 0 and the
    // time base moves to now, so Monday's 7 is not counted again on Tuesday.
    _papercutDictWithTimestamp(metricsTimeBase(), true);
    auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
    // Put off to the main queue because this may be running inside a metrics operation, and saving
    // waits for that queue.
    platform::DispatchQueue::main()->async([self] { self->saveToPreferences(); });
  }
  return true;
}

// ---- Papercuts ----

void QNMetricsTracker::makePaperCutWithTimestamp(Date timestamp) {
  // The counters are reset even when _addPapercut refuses the record, for instance because no
  // metric had a value.
  _addPapercut(_papercutDictWithTimestamp(timestamp, true));
}

bool QNMetricsTracker::shouldPerformAutomaticPapercut() {
  const auto today = localDate(platform::Clock::now());
  const auto base = localDate(metricsTimeBase().timeIntervalSinceReferenceDate);
  if (!today || !base) return false;
  // Compares calendar dates, not elapsed time: from 23:59 to 00:01 is a new day, from 00:10 to
  // 23:50 is not. A clock set back to an earlier date counts as a change too.
  return today->year != base->year || today->month != base->month || today->day != base->day;
}

void QNMetricsTracker::considerAutomaticPapercutWithSchedule(bool schedule) {
  if (shouldPerformAutomaticPapercut()) {
    // While opted out the day closes without a papercut to send.
    if (enabled()) {
      // The record bears the start of the closed period, while compiling moves the time base to
      // now. A second call on the same day therefore does nothing.
      makePaperCutWithTimestamp(metricsTimeBase());
    } else {
      // Resets the counters and moves the time base; the record is not kept.
      _papercutDictWithTimestamp(metricsTimeBase(), true);
    }
  }
  if (!schedule) return;
  const auto fireDate = nextPapercutFireDate(platform::Clock::now());
  if (!fireDate) return;
  std::weak_ptr<QNMetricsTracker> weak =
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  // This code can run on the metrics queue, whereas the timer belongs to the main run loop.
  platform::DispatchQueue::main()->async([weak, fireDate = *fireDate] {
    if (auto tracker = weak.lock()) tracker->installAutomaticPapercutTimer(fireDate);
  });
}

void QNMetricsTracker::installAutomaticPapercutTimer(platform::AbsoluteTime fireDate) {
  // Each call replaces the timer before it, so repeated scheduling does not leave several timers
  // running.
  if (auto previous = automaticPapercutTimer_.exchange(nullptr)) previous->invalidate();
  std::weak_ptr<QNMetricsTracker> weak =
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  auto timer = QNAbsoluteTimeFire::initWithAbsoluteFireDate(
      fireDate,
      [weak](const std::shared_ptr<platform::Timer>& fired) {
        if (auto tracker = weak.lock()) tracker->_automaticPapercutTimer(fired);
      },
      Value());
  if (!timer) return;
  automaticPapercutTimer_.set(timer);
  // The common modes let the timer fire while the run loop is in a mode such as event tracking,
  // not just in the default one.
  platform::RunLoop::main().addTimer(timer, platform::kRunLoopCommonModes);
}

void QNMetricsTracker::_automaticPapercutTimer(const std::shared_ptr<platform::Timer>&) {
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  // Taken when the timer fires, so a wait in the queue does not shift the submission date.
  const Date fired{platform::Clock::now()};
  performMetricsOperation([self, fired] {
    // Runs before submission is considered, so the papercut of the day just closed is already in
    // the list. Passing true also sets the timer for the next midnight, which keeps the chain
    // going.
    self->considerAutomaticPapercutWithSchedule(true);
    self->considerAutoSubmissionWithSubmissionDate(fired);
    // Saving waits for the metrics queue, so it cannot be done from this operation and goes to the
    // main queue.
    platform::DispatchQueue::main()->async([self] { self->saveToPreferences(); });
  });
}

Value QNMetricsTracker::_papercutDictWithTimestamp(Date timestamp, bool reset) {
  // A copy of the list, so a metric registered by a compute block does not disturb the loop over
  // it.
  const Metrics registered = metrics();
  Array entries = _compileMetricsDataSetsFromMetrics(registered, reset);
  // Goes into the package ID in full but into the timestamp as whole Unix seconds. Records made
  // for the same system and time base thus get the same package ID, whether compiled for a save or
  // at the end of the day.
  const double t = timestamp.timeIntervalSinceReferenceDate;
  const auto bundle = platform::Bundle::mainBundle();
  const std::string channel = this->channel();
  // The order matters: without a bundle identifier the record ends after the package ID, has no
  // metrics, and is refused by _addPapercut. A missing version, the last key, costs only itself.
  return OrderedRecord()
      .add(kQNMetricsPapercutPackageIDKey,
           Value(_md5ChecksumOfString(platform::format("%@%f", systemID(), t))))
      .add(kApplicationIDKey, bundle ? nonEmptyText(bundle->bundleIdentifier()) : Value())
      .add(kMetricsKey, Value(std::move(entries)))
      .add(kTotalUsageDaysKey, Value(totalUsageDaysUntil(timestamp)))
      .add(kTimestampKey, Value(std::floor(t + platform::kUnixToReferenceDate)))
      .add(kChannelKey, Value(channel.empty() ? std::string(kQNMetricsChannelDefault) : channel))
      .add(kApplicationVersionKey, bundle ? nonEmptyText(bundle->shortVersionString()) : Value())
      .value();
}

Array QNMetricsTracker::_compileMetricsDataSetsFromMetrics(const Metrics& metrics, bool reset) {
  const double now = platform::Clock::now();
  Array entries;
  for (const auto& metric : metrics) {
    // Done before the value is tested, since usage time and the compute block may turn a 0 into
    // something to submit.
    metric->computeMetric();
    if (metric->shouldSubmitMetric()) {
      const std::string identifier = metric->identifier();
      const double frequency = metric->submissionFrequency();
      bool tooSoon = false;
      // With a frequency of 86400 and a last date 54000 seconds ago the metric is left out; from
      // 86400 seconds on it goes in. Dates are kept by identifier alone, and are updated when a
      // record is added, so metrics that differ only in primary or secondary can still enter the
      // same record together.
      if (!identifier.empty() && frequency != 0) {
        platform::RecursiveMutexLock dates(lastPaperCutDatesLock_);
        auto found = lastPaperCutDateByMetricID_.find(Value(identifier));
        tooSoon = found != lastPaperCutDateByMetricID_.end() &&
                  now - found->second.asDate().timeIntervalSinceReferenceDate < frequency;
      }
      if (!tooSoon) {
        Value entry(Dictionary{});
        entry.set(Value(kEntryIdentifierKey), nonEmptyText(identifier));
        entry.set(Value(kEntryPrimaryKey), optionalText(metric->primary()));
        entry.set(Value(kEntrySecondaryKey), optionalText(metric->secondary()));
        entry.set(Value(kEntryValueKey), Value(metric->value()));
        entries.push_back(std::move(entry));
      }
    }
    // Comes after the value was read, and applies to metrics left out above as well: no persistent
    // counter carries its value into the next period.
    if (reset) metric->resetMetric();
  }
  // Without a reset the period goes on, so a compile made for saving leaves the time base alone.
  if (reset) setMetricsTimeBase(Date{now});
  return entries;
}

void QNMetricsTracker::_addPapercut(const Value& record) {
  // Held while lastPaperCutDatesLock_ is taken below; code that needs both must take them in this
  // order, or two threads can block each other.
  platform::RecursiveMutexLock lock(paperCutsLock_);
  const Value entries = record[Value(kMetricsKey)];
  const Value timestamp = record[Value(kTimestampKey)];
  // Refuses records that ended early for want of a value as well as periods in which nothing was
  // counted.
  if (!entries.isArray() || entries.count() == 0 || !timestamp.isNumber()) return;
  const Date date{timestamp.doubleValue() - platform::kUnixToReferenceDate};
  {
    platform::RecursiveMutexLock dates(lastPaperCutDatesLock_);
    for (const Value& entry : entries.asArray()) {
      const Value identifier = entry[Value(kEntryIdentifierKey)];
      if (!identifier.isString()) continue;
      // An identifier seen for the first time gets an empty value here, hence the isDate test.
      // Dates only move forward, so adding an older record does not let a metric in again too
      // early.
      Value& recorded = lastPaperCutDateByMetricID_[identifier];
      if (!recorded.isDate() ||
          recorded.asDate().timeIntervalSinceReferenceDate < date.timeIntervalSinceReferenceDate)
        recorded = Value(date);
    }
  }
  // Opened before the change and closed after it, still inside the lock, so an observer on this
  // thread reads the list through the recursive lock.
  platform::KeyValueChangeScope change(*this, kQNMetricsTrackerPaperCutsKey);
  paperCuts_.push_back(record);
}

std::int64_t QNMetricsTracker::totalUsageDaysUntil(std::optional<Date> date) {
  const double until = date ? date->timeIntervalSinceReferenceDate : platform::Clock::now();
  Lock lock(monitor());
  const double tenths = std::floor((until - metricsOriginTime().timeIntervalSinceReferenceDate) /
                                   kSecondsPerDay * 10.0);
  // Dates beyond any real use of the application count nothing.
  if (!(std::fabs(tenths) < 1.0e15)) return 0;
  // Rounds to whole days from tenths already rounded down: 2.47 days give 24 tenths, and (24 + 5)
  // / 10 is 2; 2.5 days give 25 and thus 3.
  return (static_cast<std::int64_t>(tenths) + 5) / 10;
}

std::string QNMetricsTracker::_md5ChecksumOfString(const std::string& text) {
  return QNTransforms::md5Digest(platform::Data(text.begin(), text.end())).value_or("");
}

// ---- Settings ----

void QNMetricsTracker::setSettingsUserDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
  settingsUserDefaults_.set(std::move(defaults));
  // The new defaults may hold a different opt-out, so it is applied at once.
  applyOptOut();
}

void QNMetricsTracker::setChannel(std::string channel) { channel_.set(std::move(channel)); }

// ---- Fields ----

QNMetricsTracker::Metrics QNMetricsTracker::metrics() const {
  platform::RecursiveMutexLock lock(registryLock_);
  // Returns a copy, so callers can go through the metrics without holding the lock.
  return metrics_;
}

Array QNMetricsTracker::paperCuts() const {
  platform::RecursiveMutexLock lock(paperCutsLock_);
  return paperCuts_;
}

void QNMetricsTracker::setPaperCuts(Array paperCuts) {
  platform::RecursiveMutexLock lock(paperCutsLock_);
  // Declared after the lock and so destroyed before it: the replacement is announced as finished
  // while the list is still locked.
  platform::KeyValueChangeScope change(*this, kQNMetricsTrackerPaperCutsKey);
  paperCuts_ = std::move(paperCuts);
}

Dictionary QNMetricsTracker::lastPaperCutDateByMetricID() const {
  platform::RecursiveMutexLock lock(lastPaperCutDatesLock_);
  return lastPaperCutDateByMetricID_;
}
