// Long dates ('ldt ' descriptors): whole seconds since 1904-01-01 00:00:00 in
// the local time zone, as scripts keep their dates. Converting to and from
// absolute time applies the zone's offset at that moment (the clock's zone).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

using LongDateTime = std::int64_t;

// Seconds between 1904-01-01 and the reference date 2001-01-01.
inline constexpr LongDateTime kLongDateTimeAtReferenceDate = 3061152000;

// Seconds since the reference date (UTC); nullopt when the long date is beyond
// any date the platform can hold.
std::optional<double> absoluteTimeFromLongDateTime(LongDateTime longDate);
// The long date of an absolute time, rounded down to the whole second;
// nullopt for times that are not finite or out of range.
std::optional<LongDateTime> longDateTimeFromAbsoluteTime(double absoluteTime);

}  // namespace platform
