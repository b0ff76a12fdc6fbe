// Keys the tracker's own files share (not part of QNKit's interface).
#pragma once

// The observable key of the papercut list.
inline constexpr const char* kQNMetricsTrackerPaperCutsKey = "paperCuts";
// A papercut record's identifier.
inline constexpr const char* kQNMetricsPapercutPackageIDKey = "packageID";
