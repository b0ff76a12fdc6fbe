// A short scripted session for a person to look at afterwards: the first
// launch (with the guided tour), the status menu, a sideways wheel tick
// switching Space, the Navigator at a screen edge, the Gesture Puck and the
// preferences window, each captured as a screenshot in a folder, then Quit.
// It drives the screen through the console's commands, on the real clock.
//
// The demo's folder holds what demos write and nothing else: the pictures,
// the fresh state folder the program plays in unless it is given one, and
// a mark listing them as written (TarnwellDemoFolder). A folder holding
// anything else is the person's and is refused; one an earlier demo wrote
// is cleared of what it wrote.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/ScreenSession.h"

class TarnwellDemo {
 public:
  // Plays in the state folder of `folder` when `ownsState` (what it holds
  // when the program ends is listed as the demo's).
  TarnwellDemo(platform::ScreenSession& session, std::filesystem::path folder, bool ownsState,
               std::ostream& out);

  // Readies `folder` for a demo: made when missing; one an earlier demo
  // wrote has its pictures removed, and its state folder too when
  // `clearsState`. Anything else in it (or a folder no demo marked that
  // holds anything) is refused, in words naming it, and nothing is touched.
  static std::optional<std::string> prepareFolder(const std::filesystem::path& folder,
                                                  bool clearsState);
  // The state folder a demo in `folder` plays in unless it is given one.
  static std::filesystem::path stateFolder(const std::filesystem::path& folder);

  // The console commands of the session, in order (the last one quits).
  std::vector<std::string> script() const;
  // Plays the script on the main thread; ends with the application's Quit.
  // Wheel switching, which a fresh user has off, is on for this run alone:
  // no setting is stored for it.
  void play();

 private:
  std::string screenshotCommand(const char* picture) const;

  platform::ScreenSession& session_;
  std::filesystem::path folder_;
  bool ownsState_;
  std::ostream& out_;
};
