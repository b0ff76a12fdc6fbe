// A short scripted session for a person to look at afterwards: the first
// launch (with the guided tour), the status menu, a sideways wheel tick
// switching Space, the Navigator at a screen edge, the Gesture Puck and the
// preferences window, each captured as a screenshot in a folder, then Quit.
// It drives the screen through the console's commands, on the real clock.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/screen/ScreenSession.h"

class TarnwellDemo {
 public:
  TarnwellDemo(platform::ScreenSession& session, std::filesystem::path folder, std::ostream& out);

  // The console commands of the session, in order (the last one quits).
  std::vector<std::string> script() const;
  // Plays the script on the main thread; ends with the application's Quit.
  void play();

 private:
  platform::ScreenSession& session_;
  std::filesystem::path folder_;
  std::ostream& out_;
};
