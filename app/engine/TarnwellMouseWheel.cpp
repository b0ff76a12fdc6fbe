// Mouse-wheel switching: a burst of sideways wheel ticks becomes one previous-
// or next-Space action 0.1 s after its last tick, unless it scrolled vertically.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/NSCategories/QNBlocks.h"
#include "app/engine/Tarnwell.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"

namespace {

// A gap longer than this starts a new burst. Gaps are measured in whole
// nanoseconds of awake time: a step of the wall clock neither splits nor
// merges a burst, and a gap of exactly 0.2 s is not longer.
constexpr std::int64_t kBurstGapNanoseconds = 200'000'000;
// A burst ends this long after the event that last started its timer.
constexpr platform::TimeInterval kBurstEndDelay = 0.1;

}  // namespace

bool Tarnwell::handleScrollWheelEvent(platform::Event& event) {
  if (mouseButtonPressed_ || event.integerValueField(platform::kScrollWheelEventIsContinuous) != 0)
    return true;
  const platform::AbsoluteTime now = platform::Clock::now();
  const auto awake = static_cast<std::int64_t>(std::llround(platform::Clock::awakeTime() * 1e9));
  const bool pointDeltas = QNGestaltOSXVersion() >= kTarnwellSierraVersion;
  const std::int64_t v =
      event.integerValueField(pointDeltas ? platform::kScrollWheelEventPointDeltaAxis1
                                          : platform::kScrollWheelEventDeltaAxis1);
  const std::int64_t h =
      event.integerValueField(pointDeltas ? platform::kScrollWheelEventPointDeltaAxis2
                                          : platform::kScrollWheelEventDeltaAxis2);
  if (awake - mouseWheelMovementTrackingLastEventTimeStamp_ > kBurstGapNanoseconds) {
    mouseWheelXMovement_ = 0;
    mouseWheelYMovement_ = 0;
  }
  bool passes = true;
  // A burst that already scrolled vertically keeps only its vertical part and
  // leaves the timer alone.
  if (!(h != 0 && mouseWheelXMovement_ != 0)) {
    std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
    setMouseWheelTimer(QNBlocks::timerWithFireDate(
        now + kBurstEndDelay, kBurstEndDelay,
        [weak, v, h](const std::shared_ptr<platform::Timer>&) {
          if (auto self = weak.lock())
            self->executeMouseWheelOptionWithDeltaX(
                v, h, static_cast<std::int64_t>(self->mouseWheelXMovement_),
                static_cast<std::int64_t>(self->mouseWheelYMovement_));
        },
        false));
  }
  if (h != 0) {
    // A diagonal tick goes on as a vertical one: none of its sideways deltas
    // (lines, points or fixed point) reaches the applications.
    for (const platform::EventField field :
         {platform::kScrollWheelEventDeltaAxis2, platform::kScrollWheelEventPointDeltaAxis2,
          platform::kScrollWheelEventFixedPtDeltaAxis2})
      event.setIntegerValueField(field, 0);
    passes = v != 0;
  }
  mouseWheelXMovement_ += static_cast<std::uint64_t>(std::llabs(v));
  mouseWheelYMovement_ += static_cast<std::uint64_t>(std::llabs(h));
  mouseWheelMovementTrackingLastEventTimeStamp_ = awake;
  return passes;
}

void Tarnwell::setMouseWheelTimer(std::shared_ptr<platform::Timer> timer) {
  if (timer == mouseWheelTimer_) return;
  std::shared_ptr<platform::Timer> old = std::exchange(mouseWheelTimer_, timer);
  if (old) old->invalidate();
  if (timer) platform::RunLoop::current().addTimer(std::move(timer), platform::kRunLoopCommonModes);
}

void Tarnwell::executeMouseWheelOptionWithDeltaX(std::int64_t verticalDelta,
                                                 std::int64_t horizontalDelta,
                                                 std::int64_t verticalSum,
                                                 std::int64_t horizontalSum) {
  setMouseWheelTimer(nullptr);
  if (verticalSum != 0 || horizontalDelta == 0) return;
  const std::int64_t direction = mouseWheelInvertDirection_ ? -horizontalDelta : horizontalDelta;
  queueAction(direction >= 0 ? kTarnwellActionNextSpace : kTarnwellActionPreviousSpace,
              horizontalDelta < 0 ? "mouseWheel.left" : "mouseWheel.right");
}
