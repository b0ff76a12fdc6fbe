// The platform's reference date, 2001-01-01 00:00:00 UTC, against the Unix
// epoch: wall times and dates count seconds from it.
#pragma once

namespace platform {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kUnixToReferenceDate = 978307200.0;
// The same in milliseconds, the unit of ICU's dates.
inline constexpr double kUnixToReferenceDateMillis = kUnixToReferenceDate * 1000.0;

}  // namespace platform
