// The simulated desktop host's fixed facts: which OS release and which AppKit
// the program believes it runs on, and the user's locale. Version decisions in
// the libraries read them here, so tests can play older systems by setting them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct OSVersion {
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;

  friend bool operator==(const OSVersion&, const OSVersion&) = default;
};

// Four-character selector codes of the legacy system-facts service.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) |
         (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr std::int32_t kGestaltNoError = 0;
inline constexpr std::int32_t kGestaltUndefinedSelectorError = -5551;

class HostConfiguration {
 public:
  // The running AppKit's version number; 1671.6 belongs to 10.14.
  static double appKitVersionNumber();
  static void setAppKitVersionNumber(double version);

  // The running OS release, 10.14.6 by default: what the process-information
  // object answers to the OS-version query.
  static OSVersion osVersion();
  static void setOsVersion(OSVersion version);

  // Whether the process-information object answers the OS-version query at
  // all (it does from 10.10 on). When it does not, callers fall back to the
  // legacy system-facts service below.
  static bool processInfoAnswersOSVersion();
  static void setProcessInfoAnswersOSVersion(bool answers);

  // The legacy system-facts service ("Gestalt"): answers kGestaltNoError and
  // writes the response, or an error code and leaves the response untouched.
  // 'sysv' (0x10MP, minor and patch capped at 9), 'sys1', 'sys2' and 'sys3'
  // are derived from osVersion() unless a test overrides them.
  static std::int32_t gestalt(std::uint32_t selector, std::int32_t* response);
  // Overrides one selector; std::nullopt makes it fail.
  static void setGestaltResponse(std::uint32_t selector, std::optional<std::int32_t> response);

  // The user's current locale (ICU identifier), "en_US" by default.
  static std::string localeIdentifier();
  static void setLocaleIdentifier(std::string identifier);

  // The user's keyboard layout, an XKB layout name ("us" by default); empty
  // for none.
  static std::string keyboardLayout();
  static void setKeyboardLayout(std::string layout);

  // Test-only.

  // Back to the default host (10.14.6, AppKit 1671.6, process information
  // answering, no overrides, "en_US", the "us" keyboard layout, the own
  // translocation look-up). Runs
  // before every test, ahead of the other parts of the host.
  static void resetForTesting();
};

}  // namespace platform
