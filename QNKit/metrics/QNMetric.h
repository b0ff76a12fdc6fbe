// One usage metric of the metrics tracker: a count or a fixed value named by
// its identity {identifier, primary, secondary}, with optional usage timing
// (seconds of use, ended by an optional autostop) and an optional compute
// block that adjusts the value whenever the metric is computed.
//
// The value and the timing fields are guarded by the metric's monitor; the
// other properties are read and written atomically. Archived with the keys "identifier", "primary",
// "secondary", "metricData" and "value"; nothing else survives archiving.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace platform

class QN_KIT_EXPORT QNMetric : public platform::Object, public platform::Coding {
 public:
  // The phases the compute block is called in: when it is attached (its
  // answer is ignored), at the end of every computation (ignored too) and at
  // every reset (true lets the reset empty metricData).
  enum ComputePhase : int {
    kComputePhaseAttached = 0,
    kComputePhaseComputed = 1,
    kComputePhaseReset = 2
  };
  using ComputeMetricBlock = std::function<bool(QNMetric& metric, int phase)>;

  // needsPersistentStorage true, frequency 0, value 0, no identity.
  static std::shared_ptr<QNMetric> init();
  static std::shared_ptr<QNMetric> initWithIdentifier(std::string identifier,
                                                      std::optional<std::string> primary,
                                                      std::optional<std::string> secondary);

  std::string identifier() const { return identifier_.get(); }
  void setIdentifier(std::string identifier) { identifier_.set(std::move(identifier)); }
  std::optional<std::string> primary() const { return primary_.get(); }
  void setPrimary(std::optional<std::string> primary) { primary_.set(std::move(primary)); }
  std::optional<std::string> secondary() const { return secondary_.get(); }
  void setSecondary(std::optional<std::string> secondary) { secondary_.set(std::move(secondary)); }

  // 0 means nothing to submit.
  std::int64_t value() const { return readLocked(value_); }
  void setValue(std::int64_t value);
  // Seconds; 0: the metric may go into every papercut.
  double submissionFrequency() const { return submissionFrequency_.get(); }
  void setSubmissionFrequency(double seconds) { submissionFrequency_.set(seconds); }
  // A dictionary, or nil.
  platform::Value metricData() const { return metricData_.get(); }
  void setMetricData(platform::Value metricData) { metricData_.set(std::move(metricData)); }
  // True: stored between launches and zeroed at every reset (a counter);
  // false: neither (a fixed value set afresh at each launch).
  bool needsPersistentStorage() const { return needsPersistentStorage_.get(); }
  void setNeedsPersistentStorage(bool needsPersistentStorage) {
    needsPersistentStorage_.set(needsPersistentStorage);
  }

  ComputeMetricBlock computeMetricBlock() const { return computeMetricBlock_.get(); }
  // Keeps the block and, when there is one, calls it with phase 0.
  void setComputeMetricBlock(ComputeMetricBlock block);

  // Usage timing, in seconds since the reference date (0 when not timing).
  double startedUsageTimeInterval() const { return readLocked(startedUsageTimeInterval_); }
  double autostopTime() const { return readLocked(autostopTime_); }  // 0 for never
  double autostopTimeoutInterval() const { return readLocked(autostopTimeoutInterval_); }
  double uncommittedUsageTime() const { return readLocked(uncommittedUsageTime_); }

  // Adds `delta` to the value (negative subtracts).
  void updateValue(std::int64_t delta);
  // Sets the value to 1.
  void metricIsTrue();
  // Commits a running period and starts a new one now; timing ends by itself
  // `interval` seconds later (never for 0).
  void startOrContinueUsageWithAutostopAfterInterval(double interval);
  // Commits and ends the timing.
  void stopUsage();
  // Moves the time used since the start (up to the autostop point, which
  // ends the timing) into uncommittedUsageTime; answers the current time.
  double _updateUncommittedUsageTime();
  // Commits running usage time, adds its whole seconds to the value (the
  // fraction is dropped) and calls the compute block with phase 1.
  void computeMetric();
  // Calls the compute block with phase 2, empties metricData unless the block
  // answers false, and zeroes the value of a metric with persistent storage.
  void resetMetric();
  bool shouldSubmitMetric() const;

  // Archiving computes the metric first.
  std::string archiveClassName() const override { return "QNMetric"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  // Null (and a decoding failure) when the record has no identifier.
  static std::shared_ptr<QNMetric> initWithCoder(platform::KeyedUnarchiver& coder);
  // Makes the class known to archives; init() does it as well.
  static void registerArchiveClass();

  std::string className() const override { return "QNMetric"; }

 private:
  QNMetric() = default;
  bool callComputeBlock(int phase, bool answerWithoutBlock);
  template <typename F>
  F readLocked(const F& field) const {
    std::lock_guard<std::recursive_mutex> lock(monitor());
    return field;
  }

  QNAtomicProperty<std::string> identifier_;
  QNAtomicProperty<std::optional<std::string>> primary_;
  QNAtomicProperty<std::optional<std::string>> secondary_;
  QNAtomicProperty<platform::Value> metricData_;
  QNAtomicProperty<ComputeMetricBlock> computeMetricBlock_;
  QNAtomicProperty<double> submissionFrequency_{0.0};
  QNAtomicProperty<bool> needsPersistentStorage_{true};

  // Guarded by monitor().
  std::int64_t value_ = 0;
  double startedUsageTimeInterval_ = 0;
  double autostopTime_ = 0;
  double autostopTimeoutInterval_ = 0;
  double uncommittedUsageTime_ = 0;
};
