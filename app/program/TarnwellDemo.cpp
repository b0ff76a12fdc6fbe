#include "app/program/TarnwellDemo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <ostream>
#include <system_error>
#include <utility>

#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/host/Displays.h"
#include "platform/screen/InputConsole.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/StatusBar.h"

namespace {

namespace fs = std::filesystem;

// What a demo writes in its folder besides its pictures.
constexpr char kMark[] = ".tarnwell-demo";
constexpr char kStateFolder[] = "state";
constexpr std::array<const char*, 6> kPictures = {"01-first-launch.png", "02-status-menu.png",
                                                  "03-next-space.png",   "04-navigator.png",
                                                  "05-gesture-puck.png", "06-preferences.png"};

std::string point(double x, double y) {
  return std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y));
}

// Whether `entry` (in a folder a demo marked) is something a demo writes.
bool aDemoWrote(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return false;
  if (name == kStateFolder) return fs::is_directory(status);
  const bool picture = std::find_if(kPictures.begin(), kPictures.end(),
                                    [&](const char* p) { return name == p; }) != kPictures.end();
  return (picture || name == kMark) && fs::is_regular_file(status);
}

}  // namespace

std::optional<std::string> TarnwellDemo::prepareFolder(const fs::path& folder, bool clearsState) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    return "the demo folder " + folder.string() + " is no folder";
  if (fs::exists(status)) {
    const bool marked = fs::is_regular_file(fs::symlink_status(folder / kMark, ec));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (marked && aDemoWrote(*it)) continue;
      return "the demo folder " + folder.string() + " holds " + it->path().filename().string() +
             ", which no demo wrote; name a new or empty folder";
    }
    if (ec) return "the demo folder " + folder.string() + " cannot be read: " + ec.message();
    for (const char* picture : kPictures) fs::remove(folder / picture, ec);
    if (clearsState) fs::remove_all(stateFolder(folder), ec);
    if (ec) return "the demo folder " + folder.string() + " cannot be cleared: " + ec.message();
  }
  fs::create_directories(folder, ec);
  if (ec) return "the demo folder " + folder.string() + " cannot be made: " + ec.message();
  std::ofstream mark(folder / kMark, std::ios::app);
  if (!mark) return "the demo folder " + folder.string() + " cannot be written";
  return std::nullopt;
}

fs::path TarnwellDemo::stateFolder(const fs::path& folder) { return folder / kStateFolder; }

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
  auto shot = [&](int number) {
    return "screenshot " + (folder_ / kPictures[number - 1]).string();
  };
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
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // The demo shows wheel switching, which a fresh user has off: on for this
  // run, as a command line's "-Key value" would set it, and stored nowhere.
  platform::UserDefaults::standardUserDefaults()->setArguments(
      {std::string("-") + kTarnwellPrefsMouseWheelSwitchingEnabled, "YES"});
  out_ << "Tarnwell demo: screenshots go to " << folder_.string() << std::endl;
  platform::InputConsole console(session_, out_);
  for (const std::string& line : script()) {
    out_ << "> " << line << std::endl;
    console.execute(line);
  }
}
