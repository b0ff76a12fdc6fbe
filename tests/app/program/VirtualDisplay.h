// A virtual X server (Xvfb) a test starts for the program's window, and
// what the test does there: finds the program's window, clicks and types in
// it with xdotool, and reads back the picture the window shows.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/app/program/OpaquePicture.h"

namespace tarnwell::testing {

// A virtual X server of its own, ended with the test.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N"; empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

bool toolOnPath(const char* tool);

// Runs xdotool against the display; its standard output.
std::string xdotool(const std::string& display, const std::string& arguments);

// The X window id of the program's window on the display; empty when none
// shows within the test's time limit.
std::string programWindow(const std::string& display);

// What the window shows now, as the X server holds it; none when it cannot
// be read.
std::optional<OpaquePicture> windowPicture(const std::string& display, const std::string& window);

}  // namespace tarnwell::testing
