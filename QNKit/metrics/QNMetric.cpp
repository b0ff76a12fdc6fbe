/*
 * Keeps one metric's value and its usage clock, and lets an optional block adjust the value.
 * Elapsed time is first gathered as uncommitted seconds; computeMetric() turns the whole seconds
 * into value and then calls the block, and encoding goes through the same step. Value and timing
 * share a recursive monitor, so the timing methods can call one another and a block can call back
 * into the metric on the same thread.
 */
#include "QNKit/metrics/QNMetric.h"

#include <cmath>
#include <utility>

#include "platform/runtime/Clock.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"

namespace {

using platform::Value;

// encodeWithCoder writes these keys and initWithCoder reads them back, so a changed string loses
// that field from archives already stored.
constexpr const char* kIdentifierKey = "identifier";
constexpr const char* kPrimaryKey = "primary";
constexpr const char* kSecondaryKey = "secondary";
constexpr const char* kMetricDataKey = "metricData";
constexpr const char* kValueKey = "value";

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::shared_ptr<QNMetric> QNMetric::init() {
  registerArchiveClass();
  return std::shared_ptr<QNMetric>(new QNMetric);
}

std::shared_ptr<QNMetric> QNMetric::initWithIdentifier(std::string identifier,
                                                       std::optional<std::string> primary,
                                                       std::optional<std::string> secondary) {
  auto metric = init();
  metric->setIdentifier(std::move(identifier));
  metric->setPrimary(std::move(primary));
  metric->setSecondary(std::move(secondary));
  return metric;
}

// ---- Properties ----

void QNMetric::setComputeMetricBlock(ComputeMetricBlock block) {
  computeMetricBlock_.set(std::move(block));
  callComputeBlock(kComputePhaseAttached, false);
}

bool QNMetric::callComputeBlock(int phase, bool answerWithoutBlock) {
  // Works on a copy, so replacing the property during the call does not destroy the function that
  // is running.
  ComputeMetricBlock block = computeMetricBlock();
  return block ? block(*this, phase) : answerWithoutBlock;
}

void QNMetric::setValue(std::int64_t value) {
  Lock lock(monitor());
  value_ = value;
}

// ---- Counting and timing ----

void QNMetric::updateValue(std::int64_t delta) {
  Lock lock(monitor());
  value_ += delta;
}

void QNMetric::metricIsTrue() { setValue(1); }

double QNMetric::_updateUncommittedUsageTime() {
  const double now = platform::Clock::now();
  Lock lock(monitor());
  // Started at 100 with autostop at 130: at 120 this adds 20 and moves the start to 120; at 150 it
  // adds the 10 up to 130 and ends the timing. A clock set back adds 0, not a negative time.
  if (startedUsageTimeInterval_ > 0) {
    if (autostopTime_ > 0 && autostopTimeoutInterval_ > 0 && now > autostopTime_) {
      uncommittedUsageTime_ += std::max(0.0, autostopTime_ - startedUsageTimeInterval_);
      startedUsageTimeInterval_ = 0;
      autostopTime_ = 0;
    } else {
      uncommittedUsageTime_ += std::max(0.0, now - startedUsageTimeInterval_);
      startedUsageTimeInterval_ = now;
    }
  }
  return now;
}

void QNMetric::startOrContinueUsageWithAutostopAfterInterval(double interval) {
  Lock lock(monitor());
  // Commits under the old autostop before the new one replaces it. With interval 60, calls at 100
  // and 130 bank 30 seconds and move the end from 160 to 190.
  startedUsageTimeInterval_ = _updateUncommittedUsageTime();
  autostopTimeoutInterval_ = interval;
  autostopTime_ = interval != 0 ? startedUsageTimeInterval_ + interval : 0;
}

void QNMetric::stopUsage() {
  Lock lock(monitor());
  _updateUncommittedUsageTime();
  startedUsageTimeInterval_ = 0;
  autostopTime_ = 0;
  autostopTimeoutInterval_ = 0;
}

void QNMetric::computeMetric() {
  Lock lock(monitor());
  // 12.7 uncommitted seconds add 12 to the value and the 0.7 is gone; a running period goes on
  // from now.
  if (startedUsageTimeInterval_ > 0) _updateUncommittedUsageTime();
  if (uncommittedUsageTime_ > 0) {
    value_ += static_cast<std::int64_t>(std::trunc(uncommittedUsageTime_));
    uncommittedUsageTime_ = 0;
  }
  callComputeBlock(kComputePhaseComputed, false);
}

void QNMetric::resetMetric() {
  Lock lock(monitor());
  // Without a block the answer is true, so the data is emptied. Running usage time is left alone
  // by a reset.
  if (callComputeBlock(kComputePhaseReset, true) && metricData().isDictionary()) {
    setMetricData(Value(platform::Dictionary{}));
  }
  if (needsPersistentStorage()) value_ = 0;
}

bool QNMetric::shouldSubmitMetric() const { return value() != 0; }

// ---- Archiving ----

void QNMetric::encodeWithCoder(platform::KeyedArchiver& coder) const {
  Lock lock(monitor());
  // An archived metric carries the usage time measured up to now. The object
  // is never const itself; only the coding interface is.
  const_cast<QNMetric*>(this)->computeMetric();
  coder.encodeObject(Value(identifier()), kIdentifierKey);
  if (auto p = primary()) coder.encodeObject(Value(*p), kPrimaryKey);
  if (auto s = secondary()) coder.encodeObject(Value(*s), kSecondaryKey);
  coder.encodeObject(metricData(), kMetricDataKey);
  coder.encodeInt64(value_, kValueKey);
}

std::shared_ptr<QNMetric> QNMetric::initWithCoder(platform::KeyedUnarchiver& coder) {
  const Value identifier = coder.decodeObjectOfClass(kIdentifierKey, "NSString");
  if (!identifier.isString()) {
    // An error the decoder already holds is kept, not replaced by this one.
    if (!coder.error()) {
      platform::Error error;
      platform::setStorageError(&error, platform::kCoderValueNotFoundError,
                                "QNMetric: the record has no identifier");
      coder.failWithError(std::move(error));
    }
    return nullptr;
  }
  auto metric = initWithIdentifier(
      identifier.asString(), coder.decodeObjectOfClass(kPrimaryKey, "NSString").stringIfString(),
      coder.decodeObjectOfClass(kSecondaryKey, "NSString").stringIfString());
  const Value metricData = coder.decodeObjectOfClass(kMetricDataKey, "NSDictionary");
  if (metricData.isDictionary()) metric->setMetricData(metricData);
  metric->value_ = coder.decodeInt64(kValueKey);
  // A decoding failure in a later field discards the whole metric.
  if (coder.error()) return nullptr;
  return metric;
}

void QNMetric::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(
        "QNMetric", "", [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          return initWithCoder(coder);
        });
  });
}
