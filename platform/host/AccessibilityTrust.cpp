#include "platform/host/AccessibilityTrust.h"

#include <algorithm>
#include <mutex>

#include "platform/host/HostConfiguration.h"

namespace platform {
namespace {

struct AccessibilityTrustState {
  std::mutex mutex;
  std::vector<std::filesystem::path> trusted;
  std::int32_t result = kAccessibilityErrorSuccess;
};

AccessibilityTrustState& trustState() {
  static AccessibilityTrustState* s = [] {
    auto* created = new AccessibilityTrustState;
    HostConfiguration::addResetHook([] { AccessibilityTrust::reset(); });
    return created;
  }();
  return *s;
}

}  // namespace

std::int32_t AccessibilityTrust::makeProcessTrusted(const std::filesystem::path& executable) {
  AccessibilityTrustState& s = trustState();
  std::lock_guard lock(s.mutex);
  if (s.result != kAccessibilityErrorSuccess) return s.result;
  if (executable.empty()) return kAccessibilityErrorFailure;
  const std::filesystem::path path = executable.lexically_normal();
  if (std::find(s.trusted.begin(), s.trusted.end(), path) == s.trusted.end()) {
    s.trusted.push_back(path);
  }
  return kAccessibilityErrorSuccess;
}

bool AccessibilityTrust::isProcessTrusted(const std::filesystem::path& executable) {
  AccessibilityTrustState& s = trustState();
  std::lock_guard lock(s.mutex);
  return std::find(s.trusted.begin(), s.trusted.end(), executable.lexically_normal()) !=
         s.trusted.end();
}

std::vector<std::filesystem::path> AccessibilityTrust::trustedExecutables() {
  AccessibilityTrustState& s = trustState();
  std::lock_guard lock(s.mutex);
  return s.trusted;
}

void AccessibilityTrust::reset() {
  AccessibilityTrustState& s = trustState();
  std::lock_guard lock(s.mutex);
  s.trusted.clear();
  s.result = kAccessibilityErrorSuccess;
}

void AccessibilityTrust::setResultForTesting(std::int32_t result) {
  AccessibilityTrustState& s = trustState();
  std::lock_guard lock(s.mutex);
  s.result = result;
}

}  // namespace platform
