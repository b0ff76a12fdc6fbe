// The simulated desktop wired up: the one place that joins the host's
// machine (platform/host), the user's preferences and installed applications
// (platform/storage) and scripts' application commands (platform/script)
// into the desktop the program runs on. The program installs it at start and
// the test environment before every test, so both run on the same wiring;
// tests ask for the parts a bare test host leaves out.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

struct SimulatedDesktopOptions {
  // Where the standard applications (Dock, Finder, Notification Center,
  // System Preferences, the launchers) are installed, the ones that run
  // from the start started, and the machine's system paths resolve. None:
  // no standard applications (a bare test host).
  std::optional<std::filesystem::path> standardApplicationsRoot;
  // Scripts' `tell application` commands reach the process world's
  // applications. Otherwise the recording host answers them (tests).
  bool scriptsReachApplications = false;
  // Web pages opened through the workspace reach the real desktop
  // (DesktopOpener). Otherwise they are only recorded (tests).
  bool webPagesReachRealDesktop = false;
};

class SimulatedDesktop {
 public:
  // What the program runs on: everything, with the standard applications
  // below `root` (a folder of the program's own).
  static SimulatedDesktopOptions programOptions(const std::filesystem::path& root);

  // Always: the system's hot-key handler in the event path, reading the
  // user's symbolic hot-key preferences on every press. Then what the
  // options ask for. False when the standard applications could not be
  // installed (the rest is wired up all the same).
  static bool install(const SimulatedDesktopOptions& options);
};

}  // namespace platform
