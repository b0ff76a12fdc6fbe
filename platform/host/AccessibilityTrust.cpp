/*
 * Keeps the list of trusted executables in one locked state shared by the static methods. Paths
 * are normalized when they are stored and again when they are looked up, so both sides compare in
 * the same form. A test can plant an error code that makes requests to trust fail until it is
 * reset.
 */
#include "platform/host/AccessibilityTrust.h"

#include <algorithm>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"

namespace platform {
namespace {

struct AccessibilityTrustState {
  std::vector<std::filesystem::path> trusted;
  std::int32_t result = kAccessibilityErrorSuccess;
};

LockedState<AccessibilityTrustState>& trustState() {
  static NoDestructor<LockedState<AccessibilityTrustState>> instance;
  return *instance;
}

const ResetRegistration kAccessibilityTrustReset(ResetStage::Host,
                                                 &AccessibilityTrust::resetForTesting);

}  // namespace

std::int32_t AccessibilityTrust::makeProcessTrusted(const std::filesystem::path& executable) {
  auto [s, lock] = trustState().lock();
  // The planted error is answered before the path is looked at, and the list stays as it was.
  if (s.result != kAccessibilityErrorSuccess) return s.result;
  if (executable.empty()) return kAccessibilityErrorFailure;
  // Normalizing works on the text alone: "/Apps/./Tool" and "/Apps/x/../Tool" both become
  // "/Apps/Tool" and share one entry, but symbolic links are not followed.
  const std::filesystem::path path = executable.lexically_normal();
  if (std::find(s.trusted.begin(), s.trusted.end(), path) == s.trusted.end()) {
    s.trusted.push_back(path);
  }
  return kAccessibilityErrorSuccess;
}

bool AccessibilityTrust::isProcessTrusted(const std::filesystem::path& executable) {
  auto [s, lock] = trustState().lock();
  return std::find(s.trusted.begin(), s.trusted.end(), executable.lexically_normal()) !=
         s.trusted.end();
}

std::vector<std::filesystem::path> AccessibilityTrust::trustedExecutables() {
  auto [s, lock] = trustState().lock();
  return s.trusted;
}

void AccessibilityTrust::setResultForTesting(std::int32_t result) {
  auto [s, lock] = trustState().lock();
  s.result = result;
}

void AccessibilityTrust::resetForTesting() {
  auto [s, lock] = trustState().lock();
  s.trusted.clear();
  s.result = kAccessibilityErrorSuccess;
}

}  // namespace platform
