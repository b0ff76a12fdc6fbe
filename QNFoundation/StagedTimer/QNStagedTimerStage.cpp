/*
 * Keeps a stage's start time and action behind the object's monitor; action() hands out a copy, so
 * the caller can run it with the monitor free.
 */
#include "QNFoundation/StagedTimer/QNStagedTimerStage.h"

#include <mutex>
#include <utility>

QNStagedTimerStage::QNStagedTimerStage(platform::TimeInterval startsAt, Action action)
    : startsAt_(startsAt), action_(std::move(action)) {}

QNStagedTimerStage::~QNStagedTimerStage() = default;

std::shared_ptr<QNStagedTimerStage> QNStagedTimerStage::stageStartsAt(
    platform::TimeInterval startsAt, Action action) {
  return std::make_shared<QNStagedTimerStage>(startsAt, std::move(action));
}

platform::TimeInterval QNStagedTimerStage::startsAt() const {
  std::lock_guard lock(monitor());
  return startsAt_;
}

// Does not reorder the list of a timer that already holds this stage; the timer sorts its list
// when stages are added.
void QNStagedTimerStage::setStartsAt(platform::TimeInterval startsAt) {
  std::lock_guard lock(monitor());
  startsAt_ = startsAt;
}

QNStagedTimerStage::Action QNStagedTimerStage::action() const {
  std::lock_guard lock(monitor());
  return action_;
}

void QNStagedTimerStage::setAction(Action action) {
  std::lock_guard lock(monitor());
  action_ = std::move(action);
}
