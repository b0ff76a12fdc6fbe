/*
 * Holds the process-wide facts of the simulated host and answers version queries from them. The
 * AppKit version and the process-information switch are independent atomics; the OS version,
 * Gestalt overrides, locale and keyboard layout share gMutex. A Gestalt query looks for an
 * override first and otherwise derives its answer from the current OS version, so setOsVersion
 * changes those answers too. resetForTesting puts every fact back to its default.
 */
#include "platform/host/HostConfiguration.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/ResetRegistry.h"
#include "platform/host/AppTranslocation.h"

namespace platform {
namespace {

constexpr double kDefaultAppKitVersionNumber = 1671.6;
constexpr OSVersion kDefaultOSVersion{10, 14, 6};
constexpr const char* kDefaultLocaleIdentifier = "en_US";
constexpr const char* kDefaultKeyboardLayout = "us";

// Relaxed access is enough for these two: each stands alone, and no other data is published
// through them.
std::atomic<double> gAppKitVersionNumber{kDefaultAppKitVersionNumber};
std::atomic<bool> gProcessInfoAnswersOSVersion{true};

std::mutex gMutex;
OSVersion gOSVersion = kDefaultOSVersion;
// An entry holding nullopt makes the selector fail, while a missing entry means the answer is
// derived.
std::map<std::uint32_t, std::optional<std::int32_t>> gGestaltOverrides;
std::string gLocaleIdentifier = kDefaultLocaleIdentifier;
std::string gKeyboardLayout = kDefaultKeyboardLayout;

std::optional<std::int32_t> derivedGestaltResponse(std::uint32_t selector, OSVersion version) {
  if (selector == fourCharCode("sysv")) {
    // Binary-coded decimal: two digits of major, one each of minor and patch.
    const int major = std::clamp(version.majorVersion, 0, 99);
    // Each of these must fit one decimal digit, or it would spill into the neighbouring one.
    // 10.14.6 has its minor capped to 9 and gives 0x1096; 10.9.5 gives 0x1095.
    const int minor = std::clamp(version.minorVersion, 0, 9);
    const int patch = std::clamp(version.patchVersion, 0, 9);
    return ((major / 10) << 12) | ((major % 10) << 8) | (minor << 4) | patch;
  }
  // These three return the parts uncapped, so 10.14.6 yields 14 for the minor version where 'sysv'
  // can only show 9.
  if (selector == fourCharCode("sys1")) return version.majorVersion;
  if (selector == fourCharCode("sys2")) return version.minorVersion;
  if (selector == fourCharCode("sys3")) return version.patchVersion;
  return std::nullopt;
}

// Registered when the library loads, so it is the first of the host's resets.
const ResetRegistration kHostConfigurationReset(ResetStage::Host,
                                                &HostConfiguration::resetForTesting);

}  // namespace

double HostConfiguration::appKitVersionNumber() {
  return gAppKitVersionNumber.load(std::memory_order_relaxed);
}

void HostConfiguration::setAppKitVersionNumber(double version) {
  gAppKitVersionNumber.store(version, std::memory_order_relaxed);
}

OSVersion HostConfiguration::osVersion() {
  std::lock_guard<std::mutex> guard(gMutex);
  return gOSVersion;
}

void HostConfiguration::setOsVersion(OSVersion version) {
  std::lock_guard<std::mutex> guard(gMutex);
  gOSVersion = version;
}

bool HostConfiguration::processInfoAnswersOSVersion() {
  return gProcessInfoAnswersOSVersion.load(std::memory_order_relaxed);
}

void HostConfiguration::setProcessInfoAnswersOSVersion(bool answers) {
  gProcessInfoAnswersOSVersion.store(answers, std::memory_order_relaxed);
}

std::int32_t HostConfiguration::gestalt(std::uint32_t selector, std::int32_t* response) {
  std::optional<std::int32_t> answer;
  {
    // One lock covers both the override look-up and the version read, so the answer reflects a
    // single state of the host.
    std::lock_guard<std::mutex> guard(gMutex);
    auto it = gGestaltOverrides.find(selector);
    answer =
        it != gGestaltOverrides.end() ? it->second : derivedGestaltResponse(selector, gOSVersion);
  }
  if (!answer) return kGestaltUndefinedSelectorError;
  // A null response pointer is accepted; the caller then learns only whether the selector is
  // answered.
  if (response) *response = *answer;
  return kGestaltNoError;
}

void HostConfiguration::setGestaltResponse(std::uint32_t selector,
                                           std::optional<std::int32_t> response) {
  std::lock_guard<std::mutex> guard(gMutex);
  // Passing nullopt stores a failing override rather than removing one. Only resetForTesting
  // brings back the derived answer.
  gGestaltOverrides[selector] = response;
}

std::string HostConfiguration::localeIdentifier() {
  std::lock_guard<std::mutex> guard(gMutex);
  // Returns a copy made under the lock, so a later set cannot change the string a caller holds.
  return gLocaleIdentifier;
}

void HostConfiguration::setLocaleIdentifier(std::string identifier) {
  std::lock_guard<std::mutex> guard(gMutex);
  gLocaleIdentifier = std::move(identifier);
}

std::string HostConfiguration::keyboardLayout() {
  std::lock_guard<std::mutex> guard(gMutex);
  return gKeyboardLayout;
}

void HostConfiguration::setKeyboardLayout(std::string layout) {
  std::lock_guard<std::mutex> guard(gMutex);
  gKeyboardLayout = std::move(layout);
}

void HostConfiguration::resetForTesting() {
  setAppKitVersionNumber(kDefaultAppKitVersionNumber);
  setProcessInfoAnswersOSVersion(true);
  {
    // The fields are assigned directly because their setters lock gMutex themselves, and locking
    // this non-recursive mutex twice would deadlock.
    std::lock_guard<std::mutex> guard(gMutex);
    gOSVersion = kDefaultOSVersion;
    gGestaltOverrides.clear();
    gLocaleIdentifier = kDefaultLocaleIdentifier;
    gKeyboardLayout = kDefaultKeyboardLayout;
  }
  // Runs after gMutex is released, so this reset is free to use the locking accessors above.
  AppTranslocation::resetForTesting();
}

}  // namespace platform
