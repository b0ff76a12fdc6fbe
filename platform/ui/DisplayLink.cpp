/*
 * Runs a repeating timer on the main run loop between start and stop; each firing goes through
 * tick to the output callback. Two file-wide failure codes let tests make the next creation or
 * start fail, each used up by one attempt.
 */
#include "platform/ui/DisplayLink.h"

#include <utility>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"

namespace platform {

namespace {

int failCreation = 0;
int failStart = 0;

int takeFailure(int& failure) { return std::exchange(failure, 0); }

}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::createWithActiveDisplays(int* error) {
  const int failure = takeFailure(failCreation);
  if (error) *error = failure;
  if (failure != 0) return nullptr;
  return std::shared_ptr<DisplayLink>(new DisplayLink());
}

DisplayLink::~DisplayLink() { stop(); }

int DisplayLink::start() {
  // Taken before the running check, so a planned failure is returned even by a link that already
  // runs.
  if (const int failure = takeFailure(failStart)) return failure;
  if (timer_) return kDisplayLinkSuccess;
  // A strong capture would let a running link and its timer keep each other alive.
  std::weak_ptr<DisplayLink> weak = weak_from_this();
  timer_ = Timer::create(kRefreshPeriod, true, [weak](const std::shared_ptr<Timer>&) {
    if (auto link = weak.lock()) link->tick();
  });
  RunLoop::main().addTimer(timer_, kRunLoopCommonModes);
  return kDisplayLinkSuccess;
}

void DisplayLink::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void DisplayLink::tick() {
  if (!callback_) return;
  const TimeInterval now = Clock::awakeTime();
  callback_(*this, now, now + kRefreshPeriod);
}

void DisplayLink::failNextCreationForTesting(int code) { failCreation = code; }
void DisplayLink::failNextStartForTesting(int code) { failStart = code; }

}  // namespace platform
