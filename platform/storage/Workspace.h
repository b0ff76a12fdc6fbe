// The workspace's look-ups of installed applications: an application's
// bundle folder by bundle identifier or by name, over the host's registry of
// installed applications (bundle folders with an Info.plist). The simulated
// host, or a test, registers the applications it has installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class Workspace {
 public:
  // Installed applications, in registration order; registering a folder
  // again changes nothing.
  static void registerApplication(const std::filesystem::path& bundlePath);
  static void unregisterApplication(const std::filesystem::path& bundlePath);
  static std::vector<std::filesystem::path> installedApplications();

  // The first installed application whose CFBundleIdentifier equals the
  // identifier (without regard to case); nothing when none does or the
  // folder is gone.
  static std::optional<std::filesystem::path> pathForApplicationWithBundleIdentifier(
      std::string_view bundleIdentifier);
  // The first installed application whose folder is named `name` or
  // `name`.app; nothing when none is.
  static std::optional<std::filesystem::path> pathForApplicationNamed(std::string_view name);

  // No applications (between tests).
  static void reset();
};

}  // namespace platform
