#include "app/program/TarnwellDemo.h"

#include <cmath>
#include <ostream>
#include <system_error>
#include <utility>

#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/host/Displays.h"
#include "platform/screen/InputConsole.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/ui/StatusBar.h"

namespace {

std::string point(double x, double y) {
  return std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y));
}

}  // namespace

TarnwellDemo::TarnwellDemo(platform::ScreenSession& session, std::filesystem::path folder,
                           std::ostream& out)
    : session_(session), folder_(std::move(folder)), out_(out) {}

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
  auto shot = [&](const char* name) { return "screenshot " + (folder_ / name).string(); };
  return {
      // The guided tour's welcome page settles in 1.75 s (its logo shrinks,
      // then its text fades in and Next appears).
      "wait 2.5",
      shot("01-first-launch.png"),
      "move " + statusItem,
      "click",
      "move " + point(screen.size.width - 60, 80),
      shot("02-status-menu.png"),
      // A press beside the menu closes it without choosing an item.
      "move " + point(screen.size.width / 2, midY),
      "click",
      "wheel right",
      "wait 0.6",
      shot("03-next-space.png"),
      // Against the left edge: the pointer stays, the pushes add up.
      "move " + point(0, midY),
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "moveby -60 0",
      "wait 0.8",
      shot("04-navigator.png"),
      "move " + point(screen.size.width / 2, midY),
      "wait 0.8",
      "down 2",
      "wait 0.6",
      shot("05-gesture-puck.png"),
      "up 2",
      "wait 0.5",
      "menu Preferences ..",
      "wait 0.8",
      shot("06-preferences.png"),
      "menu Quit",
  };
}

void TarnwellDemo::play() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // The demo shows wheel switching, which a fresh user has off.
  platform::setValueForKeyPath(*platform::UserDefaultsController::sharedUserDefaultsController(),
                               std::string("values.") + kTarnwellPrefsMouseWheelSwitchingEnabled,
                               platform::Value(true));
  out_ << "Tarnwell demo: screenshots go to " << folder_.string() << std::endl;
  platform::InputConsole console(session_, out_);
  for (const std::string& line : script()) {
    out_ << "> " << line << std::endl;
    console.execute(line);
  }
}
