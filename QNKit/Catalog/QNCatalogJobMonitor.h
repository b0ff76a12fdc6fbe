// Folds the progress, errors and cancellation of a set of catalog jobs into
// one progress value inside a window [minProgress, maxProgress], composes a
// progress message through a callback and reports to another at a limited
// rate: code 0 when activated, 1 for an update, 2 when deactivated.
//
// While active the monitor observes "progress", "progressIndeterminate",
// "stalled", "error" and "isCancelled" of each observed job, and every change folds
// again on the thread that changed the job: the weighted mean of the jobs'
// progress when every job has a weight, else the plain mean. An update is
// reported when something other than the progress changed, the progress hit
// 0, 1 or an end of the window, the message changed, or — the first fold
// after activation aside — the progress grew by more than 0.01 or 0.2 s
// passed since the last report. Nothing changed: no report.
//
// Threads and locks: the reporter and composer run on whichever thread
// folded (a worker of the catalog's queue), with none of the monitor's locks
// held; owners move to the main thread themselves. Folds are serialised by
// the fold lock, taken before a job's monitor (read for its values; jobs
// announce changes after letting go of theirs). The monitor's fields have a
// lock of their own, never held across a call out. Deactivate a monitor
// before it is destroyed; destroying one still active ends its observations
// without a report.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/LockedState.h"
#include "platform/core/Object.h"

class QNCatalogJob;

class QN_KIT_EXPORT QNCatalogJobMonitor : public platform::Object {
 public:
  enum ReportCode : int { kActivated = 0, kUpdated = 1, kDeactivated = 2 };
  using MessageComposerBlock = std::function<std::optional<std::string>(QNCatalogJobMonitor&)>;
  using ReporterBlock = std::function<void(QNCatalogJobMonitor&, int code)>;

  // Report when progress grew by more than this, or after this many seconds.
  static constexpr double kReportProgressStep = 0.01;
  static constexpr double kReportInterval = 0.2;

  QNCatalogJobMonitor();
  ~QNCatalogJobMonitor() override;

  // Starts or stops observing and reporting; nothing when the flag is unchanged.
  void setActive(bool active);
  bool active() const;
  // Folds the observed jobs and reports when due.
  void recomputeProgress();
  // Seconds left at the pace since activation, towards a progress of 1.
  double estimatedRemainingTime() const;
  // Beyond this an estimate is no time to plan by: messages say "more than
  // a day" instead.
  static constexpr double kLongestShownEstimate = 24 * 60 * 60;
  // Calls the reporter with (monitor, code) when one is set.
  void performUpdateBlock(int code);

  std::vector<std::shared_ptr<QNCatalogJob>> observedJobs() const;
  // Jobs are observed from activation on: jobs set while active are folded
  // but observed only from the next activation.
  void setObservedJobs(std::vector<std::shared_ptr<QNCatalogJob>> jobs);
  MessageComposerBlock messageComposerBlock() const;
  void setMessageComposerBlock(MessageComposerBlock block);
  ReporterBlock reporterBlock() const;
  void setReporterBlock(ReporterBlock block);
  double minProgress() const;
  void setMinProgress(double value);
  double maxProgress() const;
  void setMaxProgress(double value);

  double progress() const;
  bool progressIndeterminate() const;
  // Some observed job's transfer has received nothing for a while.
  bool stalled() const;
  std::optional<std::string> progressMessage() const;
  bool jobCancelled() const;
  std::optional<platform::Error> jobError() const;

  std::string className() const override { return "QNCatalogJobMonitor"; }

 private:
  struct Fields {
    double startProgress = 0;
    double startTimestamp = 0;
    double lastUpdateProgress = 0;
    double lastUpdateTimestamp = 0;
    bool initialUpdate = false;
    std::vector<std::shared_ptr<QNCatalogJob>> observedJobs;
    bool active = false;
    MessageComposerBlock messageComposerBlock;
    ReporterBlock reporterBlock;
    double progress = 0;
    bool progressIndeterminate = false;
    bool stalled = false;
    std::optional<std::string> progressMessage;
    bool jobCancelled = false;
    std::optional<platform::Error> jobError;
    double minProgress = 0;
    double maxProgress = 1;
  };
  // What one fold of the jobs found.
  struct Fold {
    double progress = 0;
    bool indeterminate = false;
    bool stalled = false;
    std::optional<platform::Error> error;
    bool cancelled = false;
  };

  static Fold foldJobs(const std::vector<std::shared_ptr<QNCatalogJob>>& jobs, double minProgress,
                       double maxProgress);
  void observe(const std::vector<std::shared_ptr<QNCatalogJob>>& jobs);
  void stopObserving(const std::vector<std::shared_ptr<QNCatalogJob>>& jobs);
  // Stores the fold; true when a report is forced, nothing when nothing changed.
  std::optional<bool> storeFoldLocked(Fields& fields, const Fold& fold);
  bool reportDueLocked(Fields& fields, bool forced, double now);

  std::mutex activationMutex_;  // serialises setActive's observing
  std::mutex foldMutex_;        // serialises folds; before each job's monitor
  // The jobs observed since activation (activation lock).
  std::vector<std::shared_ptr<QNCatalogJob>> observing_;
  mutable platform::LockedState<Fields> fields_;
};
