#include "QNFoundation/StagedTimer/QNStagedTimer.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/runtime/RunLoop.h"

QNStagedTimer::QNStagedTimer() = default;

QNStagedTimer::~QNStagedTimer() {
  stopAndReleaseTimer();
  stageDispatchTimerQueue_.reset();
  runStage(nullptr);
}

std::shared_ptr<QNStagedTimer> QNStagedTimer::timerWithStages(const StageList& stages) {
  auto timer = std::make_shared<QNStagedTimer>();
  timer->addStages(stages);
  return timer;
}

void QNStagedTimer::addStage(const StagePtr& stage) {
  if (!stage) return;
  addStages({stage});
}

void QNStagedTimer::addStages(const StageList& stages) {
  std::lock_guard lock(monitor());
  for (const auto& stage : stages) {
    if (stage) stages_.push_back(stage);
  }
  std::stable_sort(stages_.begin(), stages_.end(), [](const StagePtr& a, const StagePtr& b) {
    return a->startsAt() < b->startsAt();
  });
}

std::shared_ptr<platform::Object> QNStagedTimer::owner() const {
  std::lock_guard lock(monitor());
  return owner_.lock();
}

void QNStagedTimer::setOwner(const std::shared_ptr<platform::Object>& owner) {
  std::lock_guard lock(monitor());
  owner_ = owner;
}

bool QNStagedTimer::beginStart() {
  std::lock_guard lock(monitor());
  if (started_) return false;
  started_ = true;
  return true;
}

void QNStagedTimer::startInCurrentRunLoop() {
  if (!beginStart()) return;
  runLoopBased_ = true;
  startTimeOffset_ = platform::Clock::now();
  startNextTimer();
}

void QNStagedTimer::startInDispatchQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  if (!beginStart()) return;
  runLoopBased_ = false;
  // Like a timer source made without a queue, fall back to the default global queue.
  stageDispatchTimerQueue_ = queue ? std::move(queue) : platform::DispatchQueue::global(0);
  startTimeOffset_ = platform::Clock::now();
  startNextTimer();
}

void QNStagedTimer::stop() {
  {
    std::lock_guard lock(monitor());
    if (!started_) return;
    started_ = false;
  }
  stopAndReleaseTimer();
  stageDispatchTimerQueue_.reset();
  if (!runningStage_) runStage(currentStage());
  runStage(nullptr);
}

void QNStagedTimer::invalidate() {
  stopAndReleaseTimer();
  runStage(nullptr);
}

platform::TimeInterval QNStagedTimer::elapsed() const {
  return platform::Clock::now() - startTimeOffset_;
}

namespace {

// A stage that begins now is due, not next: a timer armed for a stage's start
// fires exactly then on an exact clock, and the elapsed time read at that
// moment may still fall short of the start by a rounding step of the wall
// time (about 0.1 us at today's dates).
constexpr platform::TimeInterval kStageStartTolerance = 1e-6;

}  // namespace

QNStagedTimer::StagePtr QNStagedTimer::currentStage() const {
  platform::TimeInterval now = elapsed() + kStageStartTolerance;
  std::lock_guard lock(monitor());
  StagePtr due;
  for (const auto& stage : stages_) {
    if (stage->startsAt() <= now) due = stage;
  }
  return due;
}

QNStagedTimer::StagePtr QNStagedTimer::nextStage() const {
  platform::TimeInterval now = elapsed() + kStageStartTolerance;
  std::lock_guard lock(monitor());
  for (const auto& stage : stages_) {
    if (stage->startsAt() > now) return stage;
  }
  return nullptr;
}

void QNStagedTimer::startNextTimer() {
  stopAndReleaseTimer();
  const unsigned step = timerStops_;
  runStage(currentStage());
  // A stage action that stopped or invalidated the timer ends this step too.
  if (step != timerStops_) return;

  StagePtr next = nextStage();
  if (!next) return;
  platform::TimeInterval delay = next->startsAt() - elapsed();
  if (!(delay > 0)) return;

  // The pending timer keeps this staged timer alive until it fires or stops.
  auto self = std::static_pointer_cast<QNStagedTimer>(weak_from_this().lock());
  if (!self) return;
  if (runLoopBased_) {
    stageTimer_ = platform::Timer::create(
        delay, false, [self](const std::shared_ptr<platform::Timer>&) { self->stageTimerFired(); });
    platform::RunLoop::current().addTimer(stageTimer_, platform::kRunLoopCommonModes);
  } else {
    stageDispatchTimer_ = platform::DispatchTimerSource::create(stageDispatchTimerQueue_);
    stageDispatchTimer_->setTimer(delay, 0, 0);
    stageDispatchTimer_->setEventHandler([self] { self->stageTimerFired(); });
    stageDispatchTimer_->resume();
  }
}

void QNStagedTimer::stageTimerFired() { startNextTimer(); }

void QNStagedTimer::runStage(StagePtr stage) {
  // A step that finds its due stage still running (only when the clock was set
  // back) leaves it running rather than entering it a second time.
  if (stage && stage == runningStage_) return;
  // Clear the running stage before its action runs, so that an action which
  // stops the timer does not leave the same stage twice.
  StagePtr left = std::exchange(runningStage_, nullptr);
  if (left) {
    if (auto action = left->action()) action(*this, false);
  }
  runningStage_ = stage;
  if (stage) {
    if (auto action = stage->action()) action(*this, true);
  }
}

void QNStagedTimer::stopAndReleaseTimer() {
  ++timerStops_;
  if (auto timer = std::exchange(stageTimer_, nullptr)) timer->invalidate();
  if (auto source = std::exchange(stageDispatchTimer_, nullptr)) source->cancel();
}
