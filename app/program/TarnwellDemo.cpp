#include "app/program/TarnwellDemo.h"

#include <array>
#include <cmath>
#include <ostream>
#include <utility>

#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/program/TarnwellDemoFolder.h"
#include "platform/host/Displays.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/screen/InputConsole.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/StatusBar.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 6> kPictures = {"01-first-launch.png", "02-status-menu.png",
                                                  "03-next-space.png",   "04-navigator.png",
                                                  "05-gesture-puck.png", "06-preferences.png"};

std::string point(double x, double y) {
  return std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y));
}

}  // namespace

std::optional<std::string> TarnwellDemo::prepareFolder(const fs::path& folder, bool clearsState) {
  return TarnwellDemoFolder::prepare(folder, clearsState);
}

fs::path TarnwellDemo::stateFolder(const fs::path& folder) {
  return folder / TarnwellDemoFolder::kStateFolderName;
}

TarnwellDemo::TarnwellDemo(platform::ScreenSession& session, std::filesystem::path folder,
                           bool ownsState, std::ostream& out)
    : session_(session), folder_(std::move(folder)), ownsState_(ownsState), out_(out) {}

std::string TarnwellDemo::screenshotCommand(const char* picture) const {
  return "screenshot " + (folder_ / picture).string();
}

std::vector<std::string> TarnwellDemo::script() const {
  const platform::Rect screen = platform::Displays::mainDisplay().frame;
  const double midY = screen.size.height / 2;
  std::string statusItem = point(screen.size.width - 20, 11);
  auto items = platform::StatusBar::systemStatusBar()->statusItems();
  if (!items.empty()) {
    if (auto frame = platform::ScreenCompositor::statusItemFrame(*items.front()))
      statusItem =
          point(frame->origin.x + frame->size.width / 2, frame->origin.y + frame->size.height / 2);
  }
  auto shot = [&](int number) { return screenshotCommand(kPictures[number - 1]); };
  return {
      // The guided tour's welcome page settles in 1.75 s (its logo shrinks,
      // then its text fades in and Next appears).
      "wait 2.5",
      shot(1),
      "move " + statusItem,
      "click",
      "move " + point(screen.size.width - 60, 80),
      shot(2),
      // A press beside the menu closes it without choosing an item.
      "move " + point(screen.size.width / 2, midY),
      "click",
      "wheel right",
      "wait 0.6",
      shot(3),
      // Against the left edge: the pointer stays, the pushes add up.
      "move " + point(0, midY),
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "wait 0.8",
      shot(4),
      "move " + point(screen.size.width / 2, midY),
      "wait 0.8",
      "down 2",
      "wait 0.6",
      shot(5),
      "up 2",
      "wait 0.5",
      "menu Preferences ..",
      "wait 0.8",
      shot(6),
      "menu Quit",
  };
}

void TarnwellDemo::play() {
  // The demo shows wheel switching, which a fresh user has off: on for this
  // run, as a command line's "-Key value" would set it, and stored nowhere.
  platform::UserDefaults::standardUserDefaults()->setArguments(
      {std::string("-") + kTarnwellPrefsMouseWheelSwitchingEnabled, "YES"});
  // What the state folder holds once the program has written its last is
  // the demo's, for the next demo to clear (Quit, or a signal, ends it).
  if (ownsState_) {
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationWillTerminateNotification, nullptr,
        [folder = folder_](const platform::Notification&) {
          TarnwellDemoFolder::noteWritten(folder, TarnwellDemoFolder::kStateFolderName);
        });
  }
  out_ << "Tarnwell demo: screenshots go to " << folder_.string() << std::endl;
  platform::InputConsole console(session_, out_);
  for (const std::string& line : script()) {
    out_ << "> " << line << std::endl;
    console.execute(line);
    for (const char* picture : kPictures) {
      if (line == screenshotCommand(picture)) TarnwellDemoFolder::noteWritten(folder_, picture);
    }
  }
}
