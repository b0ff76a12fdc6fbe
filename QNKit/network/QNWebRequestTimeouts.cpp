#include "QNKit/network/QNWebRequestTimeouts.h"

#include <algorithm>
#include <utility>

#include "QNKit/network/QNWebRequest.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"

namespace {

// A deadline this close counts as passed: setting the timer goes through a
// wall-clock date, which may leave it a hair short of the deadline.
constexpr double kDeadlineSlack = 1e-3;

}  // namespace

std::shared_ptr<QNWebRequestTimeouts> QNWebRequestTimeouts::forCurrentRunLoop() {
  thread_local std::shared_ptr<QNWebRequestTimeouts> timeouts;
  thread_local const platform::RunLoop* timeoutsLoop = nullptr;
  platform::RunLoop& loop = platform::RunLoop::current();
  if (!timeouts || timeoutsLoop != &loop || timeouts->loop_.expired()) {
    timeouts = std::make_shared<QNWebRequestTimeouts>(platform::RunLoop::currentShared());
    timeouts->self_ = timeouts;
    timeoutsLoop = &loop;
  }
  return timeouts;
}

QNWebRequestTimeouts::QNWebRequestTimeouts(std::weak_ptr<platform::RunLoop> loop)
    : loop_(std::move(loop)) {}

QNWebRequestTimeouts::~QNWebRequestTimeouts() {
  if (timer_) timer_->invalidate();
}

void QNWebRequestTimeouts::schedule(QNWebRequest& request, platform::TimeInterval deadline) {
  std::lock_guard lock(mutex_);
  dropIfTimerLostLocked();
  scheduleLocked(request, deadline);
}

void QNWebRequestTimeouts::reschedule(QNWebRequest& request, platform::TimeInterval deadline) {
  std::lock_guard lock(mutex_);
  dropIfTimerLostLocked();
  if (findLocked(request) == entries_.end()) return;
  scheduleLocked(request, deadline);
}

std::vector<QNWebRequestTimeouts::Entry>::iterator QNWebRequestTimeouts::findLocked(
    const QNWebRequest& request) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&request](const Entry& entry) { return entry.request == &request; });
}

void QNWebRequestTimeouts::scheduleLocked(QNWebRequest& request, platform::TimeInterval deadline) {
  if (auto found = findLocked(request); found != entries_.end()) {
    found->deadline = deadline;
  } else {
    entries_.push_back({&request, deadline});
  }
  // A later deadline waits for the timer as it is: it finds the request not
  // yet due and sets itself again then.
  if (!armedFor_ || deadline < *armedFor_) armLocked(deadline);
}

void QNWebRequestTimeouts::dropIfTimerLostLocked() {
  if (!timer_ || timer_->isValid()) return;
  // A timer invalidated by another hand (its run loop let go of everything
  // scheduled on it) takes the deadlines that waited for it along, as each
  // request's own timer would have gone.
  if (armedFor_) entries_.clear();
  armedFor_.reset();
  timer_.reset();
}

void QNWebRequestTimeouts::remove(QNWebRequest& request) {
  std::lock_guard lock(mutex_);
  auto found = findLocked(request);
  if (found == entries_.end()) return;
  *found = entries_.back();
  entries_.pop_back();
  if (!entries_.empty() || !armedFor_) return;
  // Without deadlines no timer waits: the loop keeps no deadline of ours.
  armedFor_.reset();
  if (auto loop = loop_.lock(); loop && timer_)
    loop->removeTimer(timer_, platform::kRunLoopCommonModes);
}

void QNWebRequestTimeouts::armLocked(platform::TimeInterval deadline) {
  const bool inLoop = armedFor_.has_value();
  armedFor_ = deadline;
  const double interval = std::max(0.0, deadline - platform::Clock::awakeTime());
  if (timer_ && timer_->isValid()) {
    timer_->setFireDate(platform::Clock::now() + interval);
    if (!inLoop) {
      if (auto loop = loop_.lock()) loop->addTimer(timer_, platform::kRunLoopCommonModes);
    }
    return;
  }
  auto loop = loop_.lock();
  if (!loop) return;
  std::weak_ptr<QNWebRequestTimeouts> weak = self_;
  timer_ =
      platform::Timer::create(interval, false, [weak](const std::shared_ptr<platform::Timer>&) {
        if (auto timeouts = weak.lock()) timeouts->fire();
      });
  loop->addTimer(timer_, platform::kRunLoopCommonModes);
}

void QNWebRequestTimeouts::fire() {
  std::vector<std::shared_ptr<QNWebRequest>> due;
  std::optional<platform::TimeInterval> next;
  {
    std::lock_guard lock(mutex_);
    const platform::TimeInterval now = platform::Clock::awakeTime();
    for (std::size_t i = 0; i < entries_.size();) {
      Entry& entry = entries_[i];
      if (entry.deadline > now + kDeadlineSlack) {
        if (!next || entry.deadline < *next) next = entry.deadline;
        ++i;
        continue;
      }
      // A request on its way out (its last hold gone) is skipped: its
      // destructor takes it out.
      if (auto strong =
              std::static_pointer_cast<QNWebRequest>(entry.request->weak_from_this().lock()))
        due.push_back(std::move(strong));
      entry = entries_.back();
      entries_.pop_back();
    }
    if (next) {
      // Still in the loop, firing: a new date keeps it there.
      armLocked(*next);
    } else {
      // Without a new date the one-shot timer ends after this call.
      armedFor_.reset();
      timer_.reset();
    }
  }
  for (auto& request : due) request->enforceTimeout();
}
