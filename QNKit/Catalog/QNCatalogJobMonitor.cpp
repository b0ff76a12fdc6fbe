/*
 * Folds the progress and state of several catalog jobs into one progress, one set of flags and one
 * message, and tells a reporter callback about them at a limited pace. Activation registers
 * observers on the jobs; a change of an observed value then leads to a recompute, which folds the
 * jobs, stores the result, composes the message and decides whether a report is due. Locks nest in
 * one direction: the activation or the fold mutex first, the lock of the fields inside it.
 * Composer and reporter are called with none of these held, so they may call back into the
 * monitor.
 */
#include "QNKit/Catalog/QNCatalogJobMonitor.h"

#include <utility>

#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/runtime/Clock.h"

namespace {

// The fold also reads progressWeight, which is not in this list: a changed weight counts from the
// next recompute that something else sets off.
constexpr const char* kObservedJobKeyPaths[] = {"progress", "progressIndeterminate", "stalled",
                                                "error", "isCancelled"};

// Errors are values here: the same error is one with the same domain, code
// and user info.
bool sameError(const std::optional<platform::Error>& a, const std::optional<platform::Error>& b) {
  // Two absent errors are equal; an absent and a present one are not.
  if (!a || !b) return !a && !b;
  return a->domain() == b->domain() && a->code() == b->code() && a->userInfo() == b->userInfo();
}

}  // namespace

QNCatalogJobMonitor::QNCatalogJobMonitor() = default;

QNCatalogJobMonitor::~QNCatalogJobMonitor() {
  // Observations hold this monitor's address as their owner; none may outlive it.
  std::lock_guard lock(activationMutex_);
  // Goes by `observing_`, the jobs that really carry observers, since `observedJobs` may have been
  // replaced after activation.
  stopObserving(observing_);
}

// ---- Activation

void QNCatalogJobMonitor::setActive(bool active) {
  std::vector<std::shared_ptr<QNCatalogJob>> jobs;
  {
    std::lock_guard activation(activationMutex_);
    {
      auto [fields, lock] = fields_.lock();
      // Setting the state it already has is a no-op: no report, and the timing of the estimate
      // stays as it was.
      if (fields.active == active) return;
      fields.active = active;
      // Makes the first report after activation due however small the change is.
      if (active) fields.initialUpdate = true;
      jobs = fields.observedJobs;
    }
    if (!active) {
      stopObserving(observing_);
      observing_.clear();
    }
  }
  if (!active) {
    performUpdateBlock(kDeactivated);
    return;
  }
  // Reported before any observer exists, so the reporter hears of the activation ahead of updates
  // caused by observed changes.
  performUpdateBlock(kActivated);
  {
    // The mutex was free while the reporter ran, so the state is checked again. A non-empty
    // `observing_` means another activation has already registered its observers; going on would
    // register a second set.
    std::lock_guard activation(activationMutex_);
    // Deactivated meanwhile: nothing to observe.
    if (!this->active() || !observing_.empty()) return;
    observe(jobs);
    observing_ = jobs;
  }
  {
    // Set before the recompute, because the reporter it calls may ask for the remaining time.
    auto [fields, lock] = fields_.lock();
    fields.startTimestamp = platform::Clock::now();
    fields.startProgress = 0;
  }
  recomputeProgress();
  // Progress already made at activation becomes the baseline, so the estimate measures only the
  // pace since then.
  auto [fields, lock] = fields_.lock();
  fields.startProgress = fields.progress;
}

bool QNCatalogJobMonitor::active() const {
  auto [fields, lock] = fields_.lock();
  return fields.active;
}

void QNCatalogJobMonitor::observe(const std::vector<std::shared_ptr<QNCatalogJob>>& jobs) {
  // The callbacks hold the monitor weakly, so observing jobs does not keep it alive; the raw
  // `this` passed below serves as the owner by which stopObserving() finds the observers again.
  std::weak_ptr<QNCatalogJobMonitor> weak =
      std::static_pointer_cast<QNCatalogJobMonitor>(weak_from_this().lock());
  for (const auto& job : jobs) {
    if (!job) continue;
    for (const char* keyPath : kObservedJobKeyPaths) {
      QNObjectBlockObserver::addObserverForKeyPath(
          *job, keyPath, 0, this,
          [weak](const std::shared_ptr<platform::Object>&, const std::string&,
                 const platform::KeyValueChange&, const void*) {
            if (auto monitor = weak.lock()) monitor->recomputeProgress();
          });
    }
  }
}

void QNCatalogJobMonitor::stopObserving(const std::vector<std::shared_ptr<QNCatalogJob>>& jobs) {
  for (const auto& job : jobs) {
    if (job) QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*job, this, std::nullopt);
  }
}

// ---- Folding and reporting

QNCatalogJobMonitor::Fold QNCatalogJobMonitor::foldJobs(
    const std::vector<std::shared_ptr<QNCatalogJob>>& jobs, double minProgress,
    double maxProgress) {
  // Weights count only when no job has weight 0. Progress 1 and 0.5 with weights 1 and 3 give 2.5
  // / 4 = 0.625, which a range of 0.2 to 0.8 maps to 0.575; were one weight 0, the plain mean 0.75
  // would give 0.65. With no jobs the result is minProgress. Of several errors the last in list
  // order is kept.
  Fold fold;
  double sum = 0, weightedSum = 0, weights = 0;
  bool allWeighted = true;
  std::size_t count = 0;
  for (const auto& job : jobs) {
    if (!job) continue;
    ++count;
    const double progress = job->progress();
    const double weight = job->progressWeight();
    sum += progress;
    weightedSum += progress * weight;
    weights += weight;
    if (weight == 0) allWeighted = false;
    if (job->progressIndeterminate()) fold.indeterminate = true;
    if (job->stalled()) fold.stalled = true;
    if (std::optional<platform::Error> error = job->error()) fold.error = std::move(error);
    if (job->isCancelled()) fold.cancelled = true;
  }
  double fraction = 0;
  if (count > 0) {
    // Weights that cancel out to 0 have no mean: take the plain one.
    fraction =
        allWeighted && weights != 0 ? weightedSum / weights : sum / static_cast<double>(count);
  }
  fold.progress = minProgress + (maxProgress - minProgress) * fraction;
  return fold;
}

// Returns nothing when the fold equals what is stored, else whether the report must go out
// regardless of pace. In a range of 0.2 to 0.8, arriving at 0.8 is forced, so the end is not held
// back as too small a step; a move to 0.5 alone is not.
std::optional<bool> QNCatalogJobMonitor::storeFoldLocked(Fields& fields, const Fold& fold) {
  const bool progressChanged = fold.progress != fields.progress;
  const bool stateChanged =
      fold.indeterminate != fields.progressIndeterminate || fold.stalled != fields.stalled ||
      !sameError(fold.error, fields.jobError) || fold.cancelled != fields.jobCancelled;
  if (!progressChanged && !stateChanged) return std::nullopt;
  fields.progress = fold.progress;
  fields.progressIndeterminate = fold.indeterminate;
  fields.stalled = fold.stalled;
  fields.jobError = fold.error;
  fields.jobCancelled = fold.cancelled;
  const bool atAnEnd = progressChanged &&
                       (fold.progress == 0 || fold.progress == 1 ||
                        fold.progress == fields.minProgress || fold.progress == fields.maxProgress);
  return stateChanged || atAnEnd;
}

bool QNCatalogJobMonitor::reportDueLocked(Fields& fields, bool forced, double now) {
  bool due;
  if (fields.initialUpdate) {
    fields.initialUpdate = false;
    due = true;
  } else {
    due = forced || fields.progress - fields.lastUpdateProgress > kReportProgressStep ||
          now - fields.lastUpdateTimestamp > kReportInterval;
  }
  // The marks move only with a report, so small steps add up until together they pass the
  // threshold.
  if (due) {
    fields.lastUpdateProgress = fields.progress;
    fields.lastUpdateTimestamp = now;
  }
  return due;
}

void QNCatalogJobMonitor::recomputeProgress() {
  bool forced;
  MessageComposerBlock composer;
  {
    // Held from reading the jobs to storing the result: otherwise a slower thread could overwrite
    // a newer fold with an older one.
    std::lock_guard foldLock(foldMutex_);
    std::vector<std::shared_ptr<QNCatalogJob>> jobs;
    double minProgress, maxProgress;
    {
      auto [fields, lock] = fields_.lock();
      jobs = fields.observedJobs;
      minProgress = fields.minProgress;
      maxProgress = fields.maxProgress;
    }
    // Each job's getters take its monitor: read with only the fold lock held.
    const Fold fold = foldJobs(jobs, minProgress, maxProgress);
    auto [fields, lock] = fields_.lock();
    const std::optional<bool> stored = storeFoldLocked(fields, fold);
    // With nothing changed, the message is not composed again and a pending first report stays
    // pending.
    if (!stored) return;
    forced = *stored;
    composer = fields.messageComposerBlock;
  }
  if (composer) {
    std::optional<std::string> message = composer(*this);
    auto [fields, lock] = fields_.lock();
    // A new message forces a report even when progress moved too little for one.
    if (message != fields.progressMessage) {
      fields.progressMessage = std::move(message);
      forced = true;
    }
  }
  bool due;
  {
    auto [fields, lock] = fields_.lock();
    due = reportDueLocked(fields, forced, platform::Clock::now());
  }
  if (due) performUpdateBlock(kUpdated);
}

double QNCatalogJobMonitor::estimatedRemainingTime() const {
  auto [fields, lock] = fields_.lock();
  const double elapsed = platform::Clock::now() - fields.startTimestamp;
  double done = fields.progress - fields.startProgress;
  if (done == 0) done = 0.0001;
  return (1 - fields.startProgress) / done * elapsed - elapsed;
}

void QNCatalogJobMonitor::performUpdateBlock(int code) {
  // Works on a copy, so the callback stays valid during the call even if another thread replaces
  // it.
  ReporterBlock reporter = reporterBlock();
  if (reporter) reporter(*this, code);
}

// ---- Fields

#define QN_JOB_MONITOR_GETTER(Type, getter, member) \
  Type QNCatalogJobMonitor::getter() const {        \
    auto [fields, lock] = fields_.lock();           \
    return fields.member;                           \
  }

// The value replaced is let go after the lock (a callback's captures may be
// the last hold on something).
#define QN_JOB_MONITOR_FIELD(Type, getter, setter, member)       \
  QN_JOB_MONITOR_GETTER(Type, getter, member)                    \
  void QNCatalogJobMonitor::setter(Type value) {                 \
    [[maybe_unused]] Type previous;                              \
    {                                                            \
      auto [fields, lock] = fields_.lock();                      \
      previous = std::exchange(fields.member, std::move(value)); \
    }                                                            \
  }

// Getters copy the value while the lock is held. Setters only store: new jobs or bounds show in
// the progress at the next recompute, and new jobs are observed only from the next activation.
QN_JOB_MONITOR_FIELD(std::vector<std::shared_ptr<QNCatalogJob>>, observedJobs, setObservedJobs,
                     observedJobs)
QN_JOB_MONITOR_FIELD(QNCatalogJobMonitor::MessageComposerBlock, messageComposerBlock,
                     setMessageComposerBlock, messageComposerBlock)
QN_JOB_MONITOR_FIELD(QNCatalogJobMonitor::ReporterBlock, reporterBlock, setReporterBlock,
                     reporterBlock)
QN_JOB_MONITOR_FIELD(double, minProgress, setMinProgress, minProgress)
QN_JOB_MONITOR_FIELD(double, maxProgress, setMaxProgress, maxProgress)
QN_JOB_MONITOR_GETTER(double, progress, progress)
QN_JOB_MONITOR_GETTER(bool, progressIndeterminate, progressIndeterminate)
QN_JOB_MONITOR_GETTER(bool, stalled, stalled)
QN_JOB_MONITOR_GETTER(std::optional<std::string>, progressMessage, progressMessage)
QN_JOB_MONITOR_GETTER(bool, jobCancelled, jobCancelled)
QN_JOB_MONITOR_GETTER(std::optional<platform::Error>, jobError, jobError)

#undef QN_JOB_MONITOR_FIELD
#undef QN_JOB_MONITOR_GETTER
