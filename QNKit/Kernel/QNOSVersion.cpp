/*
 * Finds out which OS release is running and keeps the answer in process-wide atomics.
 * QNGetOSVersion fills the three parts, and both comparisons build on it, while
 * QNGestaltOSXVersion computes and caches its packed number separately. A zero in gMajor or
 * gCompactVersion means that nothing has been read yet, so a failed read is tried again on the
 * next call. Both readers register the reset hook before they look at their caches.
 */
#include "QNKit/Kernel/QNOSVersion.h"

#include <atomic>
#include <mutex>

#include "platform/core/ResetRegistry.h"
#include "platform/host/HostConfiguration.h"

namespace {

// Process-wide caches. Threads racing on the first call compute and store the
// same values, so no lock guards them; the atomics only keep each store whole.
std::atomic<std::uint32_t> gCompactVersion{0};
std::atomic<std::int64_t> gMajor{0};
// Minor and patch may rightly be zero, so neither can tell whether the cache is filled; gMajor
// does that for all three.
std::atomic<std::int64_t> gMinor{0};
std::atomic<std::int64_t> gPatch{0};

// A test host that changes version between tests must not see the values of
// the previous test.
void forgetCachesWhenHostResets() {
  static std::once_flag once;
  // Each call of the readers comes through here, but the hook must be added only once. Setting the
  // caches to zero makes the next call read the host again.
  std::call_once(once, [] {
    platform::ResetRegistry::add(platform::ResetStage::SharedInstances, [] {
      gCompactVersion.store(0, std::memory_order_relaxed);
      gMajor.store(0, std::memory_order_relaxed);
      gMinor.store(0, std::memory_order_relaxed);
      gPatch.store(0, std::memory_order_relaxed);
    });
  });
}

}  // namespace

extern "C" {

QNOperatingSystemVersion QNGetOSVersion(void) {
  forgetCachesWhenHostResets();
  if (gMajor.load(std::memory_order_relaxed) == 0) {
    using platform::HostConfiguration;
    if (HostConfiguration::processInfoAnswersOSVersion()) {
      const platform::OSVersion version = HostConfiguration::osVersion();
      gMinor.store(version.minorVersion, std::memory_order_relaxed);
      gPatch.store(version.patchVersion, std::memory_order_relaxed);
      gMajor.store(version.majorVersion, std::memory_order_relaxed);
    } else {
      std::int32_t major = 0, minor = 0, patch = 0;
      // All three queries must succeed before anything is stored, so a partial failure leaves the
      // cache marked as unread instead of holding a mixed version.
      if (HostConfiguration::gestalt(platform::fourCharCode("sys1"), &major) ==
              platform::kGestaltNoError &&
          HostConfiguration::gestalt(platform::fourCharCode("sys2"), &minor) ==
              platform::kGestaltNoError &&
          HostConfiguration::gestalt(platform::fourCharCode("sys3"), &patch) ==
              platform::kGestaltNoError) {
        gMinor.store(minor, std::memory_order_relaxed);
        gPatch.store(patch, std::memory_order_relaxed);
        gMajor.store(major, std::memory_order_relaxed);
      }
    }
  }
  return QNOperatingSystemVersion{gMajor.load(std::memory_order_relaxed),
                                  gMinor.load(std::memory_order_relaxed),
                                  gPatch.load(std::memory_order_relaxed)};
}

bool QNRunsOSVersion(std::int32_t major, std::int32_t minor, std::int32_t patch) {
  const QNOperatingSystemVersion running = QNGetOSVersion();
  return running.majorVersion == major && running.minorVersion == minor &&
         running.patchVersion == patch;
}

bool QNRunsAtLeastOSVersion(std::int32_t major, std::int32_t minor, std::int32_t patch) {
  const QNOperatingSystemVersion running = QNGetOSVersion();
  // Minor and patch get two decimal digits each: 10.12.6 becomes 101206, which is below 101300 for
  // 10.13.0, so the answer is false. A part of 100 or more would carry into the next one. A
  // version that could not be read counts as 0 and fails against any ordinary release.
  const std::int64_t runningSum =
      running.majorVersion * 10000 + running.minorVersion * 100 + running.patchVersion;
  // The arguments' sum is formed on 32 bits (wrapping as the platform's
  // arithmetic does), then widened.
  const auto wanted = static_cast<std::int32_t>(static_cast<std::uint32_t>(major) * 10000u +
                                                static_cast<std::uint32_t>(minor) * 100u +
                                                static_cast<std::uint32_t>(patch));
  return runningSum >= static_cast<std::int64_t>(wanted);
}

std::uint32_t QNGestaltOSXVersion(void) {
  forgetCachesWhenHostResets();
  if (const std::uint32_t cached = gCompactVersion.load(std::memory_order_relaxed)) return cached;
  using platform::HostConfiguration;
  if (HostConfiguration::processInfoAnswersOSVersion()) {
    const platform::OSVersion version = HostConfiguration::osVersion();
    // For 11.2.3 this combines 3, 2 << 4 = 0x20, 11 * 256 - 2560 = 0x100 and 0x1000 into 0x1123.
    // The constant bit also keeps the result from being zero, which the cache takes as unread.
    const std::uint32_t compact = static_cast<std::uint32_t>(version.patchVersion) |
                                  (static_cast<std::uint32_t>(version.minorVersion) << 4) |
                                  static_cast<std::uint32_t>(version.majorVersion * 256 - 2560) |
                                  0x1000u;
    gCompactVersion.store(compact, std::memory_order_relaxed);
    return compact;
  }
  std::int32_t answer = 0;
  if (HostConfiguration::gestalt(platform::fourCharCode("sysv"), &answer) ==
      platform::kGestaltNoError) {
    // This answer is stored as it comes, without the packing done above. On failure the cache is
    // left alone, and the load below normally gives 0.
    gCompactVersion.store(static_cast<std::uint32_t>(answer), std::memory_order_relaxed);
  }
  return gCompactVersion.load(std::memory_order_relaxed);
}

}  // extern "C"
