// Web pages that the simulated desktop opens reach the real one: the
// desktop's opener (xdg-open) shows them when the session has a display and
// the opener is installed. Otherwise the address is written to standard
// error for the person to open. Only http and https addresses go to the
// opener; others are shown, since the opener would start whatever program
// another scheme names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class DesktopOpener {
 public:
  // Opens or shows the page; false when it was only shown.
  static bool openWebPage(const std::string& url);

  // The opener on PATH when the session has a display; none otherwise.
  static std::optional<std::filesystem::path> sessionOpener();
  // Whether the address may go to the opener.
  static bool isWebAddress(const std::string& url);
};

}  // namespace platform
