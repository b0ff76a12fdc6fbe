// The accessibility service's list of programs trusted to control the
// computer (its "trusted clients"). The simulated host keeps the list in
// memory; a test can make the service refuse with an accessibility error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform {

// Accessibility error codes, as the platform numbers them.
inline constexpr std::int32_t kAccessibilityErrorSuccess = 0;
inline constexpr std::int32_t kAccessibilityErrorFailure = -25200;
inline constexpr std::int32_t kAccessibilityErrorAPIDisabled = -25211;

class AccessibilityTrust {
 public:
  // Trusts the executable (or application bundle) at the path: 0, or the
  // service's error (nothing changes then).
  static std::int32_t makeProcessTrusted(const std::filesystem::path& executable);
  static bool isProcessTrusted(const std::filesystem::path& executable);
  // In the order they were trusted.
  static std::vector<std::filesystem::path> trustedExecutables();

  // ---- Testing.
  // The answer of the next requests (0 to accept).
  static void setResultForTesting(std::int32_t result);
  // Back to an empty list that accepts every request (before every test).
  static void resetForTesting();
};

}  // namespace platform
