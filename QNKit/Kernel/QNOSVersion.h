// The running OS version: as a record, tested against a given version, and as
// the compact number every version decision of the system compares with.
#pragma once

#include <cstdint>

#include "QNKit/QNKitExport.h"

extern "C" {

// Major, minor and patch version of an OS release.
typedef struct QNOperatingSystemVersion {
  std::int64_t majorVersion;
  std::int64_t minorVersion;
  std::int64_t patchVersion;
} QNOperatingSystemVersion;

// The running release, read once and then served from a cache (all zero when
// it could not be read; the next call tries again).
QN_KIT_EXPORT QNOperatingSystemVersion QNGetOSVersion(void);
// Whether the running release is exactly major.minor.patch.
QN_KIT_EXPORT bool QNRunsOSVersion(std::int32_t major, std::int32_t minor, std::int32_t patch);
// Whether the running release is major.minor.patch or later.
QN_KIT_EXPORT bool QNRunsAtLeastOSVersion(std::int32_t major, std::int32_t minor,
                                          std::int32_t patch);
// 0x1000 | (major - 10) << 8 | minor << 4 | patch, combined with OR (a minor or
// patch of 16 or more spills into the next field); 10.12.6 gives 0x10C6.
// Read once and then served from a cache.
QN_KIT_EXPORT std::uint32_t QNGestaltOSXVersion(void);

}  // extern "C"
