/*
 * Fills in an event's timestamp and keeps its integer and double field arrays in step, checking
 * the field number in each accessor.
 */
#include "platform/host/Event.h"

#include <cmath>
#include <limits>

#include "platform/runtime/Clock.h"

namespace platform {

// Awake seconds become whole nanoseconds, any further fraction dropped: 1.5 gives 1500000000.
Event::Event(EventType type, Point location, EventFlags flags)
    : type_(type),
      flags_(flags),
      location_(location),
      timestamp_(static_cast<std::uint64_t>(Clock::awakeTime() * 1e9)) {}

std::int64_t Event::integerValueField(EventField field) const {
  return field < kEventFieldCount ? integers_[field] : 0;
}

void Event::setIntegerValueField(EventField field, std::int64_t value) {
  if (field >= kEventFieldCount) return;
  integers_[field] = value;
  doubles_[field] = static_cast<double>(value);
}

double Event::doubleValueField(EventField field) const {
  return field < kEventFieldCount ? doubles_[field] : 0;
}

void Event::setDoubleValueField(EventField field, double value) {
  if (field >= kEventFieldCount) return;
  doubles_[field] = value;
  // Out-of-range and NaN values would make the conversion undefined.
  constexpr double kLimit = 9.2e18;
  // The limit lies just under 2^63, about 9.22e18. 2.9 gives 2, -2.9 gives -2 and infinity gives
  // 0.
  integers_[field] =
      std::isfinite(value) && std::fabs(value) < kLimit ? static_cast<std::int64_t>(value) : 0;
}

}  // namespace platform
