// The tracker's daily submission of its papercuts to the metrics server.
#include "QNKit/metrics/QNMetricsTracker.h"

#include <algorithm>
#include <utility>

#include "QNKit/Kernel/QNJSONSerialization.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/metrics/QNMetricsTrackerKeys.h"
#include "QNKit/network/QNJSONRequest.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaultsController.h"

namespace {

using platform::Date;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

// In seconds: the least time between the recorded date of one automatic submission and the next.
constexpr double kSubmissionInterval = 86400.0;
// Taken off the recorded date when the caller gives none. A submission at second 1000 is recorded
// as 940, so the next is allowed from 87340 on, a minute short of a full day.
constexpr double kSubmissionDateLead = 60.0;
constexpr const char* kOptOutKeyPath = "values.QNMetricsDisabled";
constexpr const char* kNetworkAvailableKey = "networkAvailable";
constexpr const char* kProcessedPackageIDsKey = "processedPapercutPackageIDs";
constexpr const char* kPapercutsBodyKey = "papercuts";

}  // namespace

// Replaces the monitor that networkMonitor returns and considers a submission at each change of
// availability. Call it before addCommonMetrics if the network usage is to follow the same
// monitor. A null monitor changes nothing.
void QNMetricsTracker::observeNetworkAvailability(
    const std::shared_ptr<QNNetworkAvailabilityMonitor>& monitor) {
  if (!monitor) return;
  networkMonitor_.set(monitor);
  std::weak_ptr<QNMetricsTracker> weak =
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  QNObjectBlockObserver::addObserverForKeyPath(
      *monitor, kNetworkAvailableKey,
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld, this,
      [weak](const std::shared_ptr<platform::Object>&, const std::string&,
             const platform::KeyValueChange&, const void*) {
        if (auto tracker = weak.lock()) tracker->considerAutoSubmissionWithSubmissionDate({});
      });
}

std::shared_ptr<QNNetworkAvailabilityMonitor> QNMetricsTracker::networkMonitor() const {
  if (auto monitor = networkMonitor_.get()) return monitor;
  return QNNetworkAvailabilityMonitor::sharedMonitor();
}

// May be called repeatedly: each call enables and considers a submission, but the opt-out
// preference is observed only once.
void QNMetricsTracker::start() {
  setAutoSubmissionEnabled(true);
  considerAutoSubmissionWithSubmissionDate({});
  if (optOutObserved_.exchange(true)) return;
  std::weak_ptr<QNMetricsTracker> weak =
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  QNObjectBlockObserver::addObserverForKeyPath(
      *controller, kOptOutKeyPath,
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld, this,
      [weak](const std::shared_ptr<platform::Object>&, const std::string&,
             const platform::KeyValueChange&, const void*) {
        // Through applyOptOut this also discards the gathered metrics soon after the user changes
        // the preference, not only at the next daily try.
        if (auto tracker = weak.lock()) tracker->considerAutoSubmissionWithSubmissionDate({});
      });
}

// Brings the enabled flag in line with the preference and returns whether metrics are disabled.
// Because the old flag is exchanged in the same step, a change is noticed by one caller and the
// metrics are discarded once.
bool QNMetricsTracker::applyOptOut() {
  const bool disabled = platform::UserDefaultsController::sharedUserDefaultsController()
                            ->valueForPrefsKey(kQNMetricsPreferencesDisabledKey)
                            .boolValue();
  const bool wasEnabled = enabled_.exchange(!disabled);
  // The two have opposite senses, so equal values mean a change: enabled before and disabled now,
  // or the reverse.
  if (wasEnabled == disabled) {
    // Opting out, or in again: nothing gathered so far is ever sent.
    auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
    performMetricsOperation([self] { self->discardGatheredMetrics(); });
  }
  return disabled;
}

// Builds a papercut from the current counts only to drop it, then empties the list of finished
// ones. Runs as a metrics operation, in order with the others.
void QNMetricsTracker::discardGatheredMetrics() {
  _papercutDictWithTimestamp(metricsTimeBase(), true);
  setPaperCuts({});
}

void QNMetricsTracker::considerAutoSubmissionWithSubmissionDate(std::optional<Date> date) {
  if (!autoSubmissionEnabled()) return;
  // Checked before the date, so that opting out takes effect even when the last submission was
  // less than a day ago.
  if (applyOptOut()) return;
  // With no recorded date the submission goes ahead at once.
  if (const auto last = lastAutoSubmissionDate()) {
    if (platform::Clock::now() - last->timeIntervalSinceReferenceDate < kSubmissionInterval) return;
  }
  submitDataWithResponseHandler(nullptr, date);
}

// Claims the scheduled flag, then does the work on the main queue. Each path that ends the attempt
// must call finishSubmission, or the flag stays set and no later submission starts. The handler is
// called only when a request has answered, not when there was nothing to send or the request could
// not start.
void QNMetricsTracker::submitDataWithResponseHandler(SubmissionResponseHandler handler,
                                                     std::optional<Date> date) {
  {
    Lock lock(monitor());
    // Test and set happen under one lock, so two threads can't both schedule a submission.
    if (autoSubmissionScheduled()) return;
    setAutoSubmissionScheduled(true);
  }
  const Date submissionDate = date.value_or(Date{platform::Clock::now() - kSubmissionDateLead});
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  platform::DispatchQueue::main()->async([self, handler = std::move(handler), submissionDate] {
    // A submission still running clears the flag when it ends.
    if (self->submissionRequest()) return;
    const auto data = self->dataForSubmissionSync();
    const auto url = self->metricsPostURL();
    if (!data || !url) {
      self->finishSubmission();
      return;
    }
    auto respond = [self, handler, submissionDate](QNJSONRequest& request, bool success,
                                                   bool cancelled, const Value& object,
                                                   const std::shared_ptr<platform::Error>& error) {
      // An error status is no success: nothing is recorded and every
      // papercut stays for the next try.
      if (success) {
        // Comes before the save, so the stored list no longer holds the papercuts the server has
        // processed. The result is ignored: with an unreadable receipt the date is still recorded,
        // and the papercuts wait for the next submission.
        self->handleSubmissionReceipt(request.responseBodyData());
        {
          Lock lock(self->monitor());
          self->setLastAutoSubmissionDate(submissionDate);
        }
        platform::DispatchQueue::main()->async([self] { self->saveToPreferences(); });
      }
      if (handler) handler(request, success, cancelled, object, error);
      self->finishSubmission();
    };
    platform::Error error;
    auto request =
        QNJSONRequest::startedJSONRequestWithURL(*url, Value(*data), std::move(respond), &error);
    // Either sign counts as failure: no request, or an error with a domain. The date is not
    // recorded then, so the next occasion may try again.
    if (!request || !error.domain().empty()) {
      self->finishSubmission();
      return;
    }
    // The request may have finished already (it cannot have: its events
    // come on later turns of this run loop).
    if (!request->isCompleted()) self->submissionRequest_.set(request);
  });
}

void QNMetricsTracker::finishSubmission() {
  // Cleared before the flag. In the other order a new submission could claim the flag, still find
  // the old request and return without sending.
  submissionRequest_.set(nullptr);
  Lock lock(monitor());
  setAutoSubmissionScheduled(false);
}

// Gathers the papercuts as JSON once the outstanding operations have settled. The call waits for
// its block, which is why a local can be captured by reference. Nothing is returned for an empty
// list or an object that is not valid JSON, and the caller then sends no request.
std::optional<platform::Data> QNMetricsTracker::dataForSubmissionSync() {
  std::optional<platform::Data> data;
  settleOutstandingOperationsWithOperationSync([this, &data] {
    // The first submission ever sends the counts so far at once.
    if (!lastAutoSubmissionDate()) makePaperCutWithTimestamp(metricsTimeBase());
    considerAutomaticPapercutWithSchedule(false);
    platform::Array papercuts = paperCuts();
    if (papercuts.empty()) return;
    platform::Dictionary body;
    body.emplace(Value(kPapercutsBodyKey), Value(std::move(papercuts)));
    const Value object(std::move(body));
    if (QNJSONSerialization::isValidJSONObject(object))
      data = QNJSONSerialization::dataWithJSONObject(object, 0, nullptr);
  });
  return data;
}

// Removes the papercuts the server names as processed. With A, B and C in the list and a receipt
// naming A and C, only B is kept; names not in the list have no effect. True means the receipt was
// readable, even if nothing was removed.
bool QNMetricsTracker::handleSubmissionReceipt(const std::optional<platform::Data>& data) {
  if (!data) return false;
  const Value receipt = QNJSONSerialization::JSONObjectWithData(*data, 0, nullptr);
  if (!receipt.isDictionary()) return false;
  const Value processed = receipt[Value(kProcessedPackageIDsKey)];
  if (!processed.isArray()) return false;
  const auto& identifiers = processed.asArray();
  // Held from reading the list to replacing it, so a papercut added meanwhile can't be lost.
  platform::RecursiveMutexLock lock(paperCutsLock_);
  platform::Array kept;
  for (const Value& papercut : paperCuts_) {
    const Value id = papercut[Value(kQNMetricsPapercutPackageIDKey)];
    if (std::find(identifiers.begin(), identifiers.end(), id) == identifiers.end())
      kept.push_back(papercut);
  }
  if (kept.size() != paperCuts_.size()) {
    // Encloses the assignment so that observers are told of the change. When nothing was removed,
    // the scope is not entered and they hear nothing.
    platform::KeyValueChangeScope change(*this, kQNMetricsTrackerPaperCutsKey);
    paperCuts_ = std::move(kept);
  }
  return true;
}
