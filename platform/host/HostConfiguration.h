// The simulated desktop host's fixed facts: which OS release and which AppKit
// the program believes it runs on. Version decisions in the libraries read
// them here, so tests can play older systems by setting them.
#pragma once

namespace platform {

struct OSVersion {
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;

  friend bool operator==(const OSVersion&, const OSVersion&) = default;
};

class HostConfiguration {
 public:
  // The running AppKit's version number; 1671.6 belongs to 10.14.
  static double appKitVersionNumber();
  static void setAppKitVersionNumber(double version);

  // The running OS release, 10.14.6 by default.
  static OSVersion osVersion();
  static void setOsVersion(OSVersion version);

  // Back to the default host (10.14.6, AppKit 1671.6). Called before every test.
  static void reset();
};

}  // namespace platform
