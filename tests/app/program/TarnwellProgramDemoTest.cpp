// The program's demo as a person runs it (`Tarnwell --demo DIR`): a first
// launch played in a state folder of its own, the person's settings never
// touched, and a folder of the person's never cleared.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/app/program/RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using tarnwell::testing::AnotherUsersProcess;
using tarnwell::testing::contentsOf;
using tarnwell::testing::Launch;
using tarnwell::testing::RunningProgram;

constexpr char kPictures[][24] = {"01-first-launch.png", "02-status-menu.png",
                                  "03-next-space.png",   "04-navigator.png",
                                  "05-gesture-puck.png", "06-preferences.png"};

// Whether the picture shows the guided tour's welcome page finished, its
// blue Next button at the bottom right of the tour's window.
bool showsTheFinishedWelcomePage(const fs::path& file) {
  const std::string text = contentsOf(file);
  auto picture =
      platform::BitmapImageRep::imageRepWithData(platform::Data(text.begin(), text.end()));
  if (!picture) return false;
  const auto colour = picture->colorAt(975, 630);
  return colour[0] < 0.15 && colour[2] > 0.75;
}

// The demo started as a person starts it: in their home `home`, with
// nothing but HOME to find their state folders by.
Launch demoIn(const fs::path& home, const fs::path& folder) {
  Launch launch;
  launch.arguments = {"--demo", folder.string()};
  launch.console = false;
  launch.environment = {{"HOME", home.string()},
                        {"XDG_CONFIG_HOME", std::nullopt},
                        {"XDG_CACHE_HOME", std::nullopt},
                        {"XDG_DATA_HOME", std::nullopt},
                        {"XDG_RUNTIME_DIR", std::nullopt}};
  return launch;
}

// Every file below `folder` with its bytes (a link as where it points).
std::map<fs::path, std::string> filesBelow(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    if (fs::exists(fs::symlink_status(folder, ec))) files[folder] = contentsOf(folder);
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) {
      files[entry.path()] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (!entry.is_directory()) {
      files[entry.path()] = contentsOf(entry.path());
    }
  }
  return files;
}

// The demo's first picture is the first launch as a person sees it: the
// guided tour's welcome page finished, its Next button there to click. The
// wheel switching it shows is on for its run alone, not stored in the state
// folder it was given.
TEST(TarnwellProgramDemoTest, TheFirstPictureShowsTheFinishedWelcomePage) {
  const fs::path folder = platform::testing::currentStateRoot() / "demo";
  const std::string command = std::string(TARNWELL_PROGRAM) + " --demo " + folder.string() +
                              " --state-root " + (folder / "state").string() + " >/dev/null 2>&1";
  ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  EXPECT_TRUE(showsTheFinishedWelcomePage(folder / "01-first-launch.png"));
  const auto stored = platform::PropertyList::readFile(
      folder / "state/Preferences/com.quenlark.Tarnwell.plist", nullptr);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->contains(Value("SwitchSpacesWithHorizontalMouseWheel")));
}

// Plays the demo in `folder` as a person does, in their home `home`;
// what it said.
std::string playedDemo(const fs::path& home, const fs::path& folder) {
  RunningProgram demo(demoIn(home, folder));
  std::optional<int> status;
  const std::string said = demo.outputUntilExit(&status);
  EXPECT_EQ(status, 0) << said;
  return said;
}

// Without --state-root the demo still plays a first launch (the guided tour
// opens, though the person has seen it) with wheel switching on (though
// they have it off), in a state folder of its own: the person's settings,
// and all else in their home, stay as they were, byte for byte. The folder
// an earlier demo wrote is used again, its pictures and its state replaced.
TEST(TarnwellProgramDemoTest, TheDemoPlaysAFirstLaunchAndLeavesThePersonsSettingsAlone) {
  const fs::path home = platform::testing::currentStateRoot() / "home";
  ASSERT_TRUE(platform::PropertyList::writeFile(
      Value::dictionary(
          {{"AutoOpenGuidedTour", false}, {"SwitchSpacesWithHorizontalMouseWheel", false}}),
      home / ".config/tarnwell/Preferences/com.quenlark.Tarnwell.plist",
      platform::PropertyListFormat::Xml, nullptr));
  const auto before = filesBelow(home);
  const fs::path folder = platform::testing::currentStateRoot() / "demo";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string said = playedDemo(home, folder);
    EXPECT_NE(said.find("ok space 2/3"), std::string::npos) << "the wheel tick switched Space\n"
                                                            << said;
    EXPECT_EQ(filesBelow(home), before);
    EXPECT_TRUE(showsTheFinishedWelcomePage(folder / kPictures[0]));
    for (const char* picture : kPictures) EXPECT_TRUE(fs::exists(folder / picture)) << picture;
  }
}

// A folder holding anything no demo wrote, or a file a demo wrote that has
// changed since, is the person's: the demo is refused before anything is
// made or removed, and says what it found. So is a folder reached through a
// link another user planted where every user may write.
TEST(TarnwellProgramDemoTest, AFolderHoldingFilesNoDemoWroteIsRefusedAndLeftAsItWas) {
  const fs::path home = platform::testing::currentStateRoot() / "home";
  fs::create_directories(home);
  // A folder an earlier demo wrote, copied for each case.
  const fs::path earlier = platform::testing::currentStateRoot() / "earlier";
  playedDemo(home, earlier);
  fs::remove_all(home);
  fs::create_directories(home);
  auto copyOfEarlier = [&](const fs::path& folder) {
    fs::copy(earlier, folder, fs::copy_options::recursive);
  };
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& at)> make;  // the folder to name
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a folder of the person's",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         std::ofstream(folder / "notes.txt") << "the person's words";
         return folder;
       },
       "holds notes.txt, which no demo wrote"},
      {"an earlier demo's folder the person put a file in",
       [&](const fs::path& folder) {
         copyOfEarlier(folder);
         std::ofstream(folder / "notes.txt") << "the person's words";
         return folder;
       },
       "holds notes.txt, which no demo wrote"},
      {"a picture the person edited and saved in place",
       [&](const fs::path& folder) {
         copyOfEarlier(folder);
         std::ofstream(folder / kPictures[1], std::ios::app) << "the person's edit";
         return folder;
       },
       std::string("holds ") + kPictures[1] + ", which was changed since a demo wrote it"},
      {"an earlier demo's state folder the person put a file in",
       [&](const fs::path& folder) {
         copyOfEarlier(folder);
         std::ofstream(folder / "state/Preferences/notes.txt") << "the person's words";
         return folder;
       },
       "holds state/Preferences/notes.txt, which no demo wrote"},
      {"a file of the person's",
       [](const fs::path& folder) {
         std::ofstream(folder) << "the person's words";
         return folder;
       },
       "is no folder"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.make(platform::testing::currentStateRoot() / std::to_string(index++));
    const auto before = filesBelow(folder);
    RunningProgram demo(demoIn(home, folder));
    std::optional<int> status;
    const std::string said = demo.outputUntilExit(&status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("the demo folder " + folder.string()), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_TRUE(filesBelow(folder) == before) << "the folder was changed";
    EXPECT_TRUE(fs::is_empty(home)) << "the person's state folders made";
  }
}

// Another user plants the demo's folder, a link in a folder every user may
// write, pointing at a folder of the person's: the demo is refused, naming
// the link, and writes nothing there.
TEST(TarnwellProgramDemoTest, AFolderReachedThroughAnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path home = platform::testing::currentStateRoot() / "home";
  const fs::path persons = platform::testing::currentStateRoot() / "persons";
  const fs::path shared = platform::testing::currentStateRoot() / "shared";
  fs::create_directories(home);
  fs::create_directories(persons);
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path folder = shared / "demo";
  AnotherUsersProcess planter([&] { return ::symlink(persons.c_str(), folder.c_str()) == 0; });
  ASSERT_TRUE(planter.holds());
  RunningProgram demo(demoIn(home, folder));
  std::optional<int> status;
  const std::string said = demo.outputUntilExit(&status);
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("the demo folder " + folder.string() + " cannot be used: " + folder.string() +
                      " is a link of user " + std::to_string(AnotherUsersProcess::kUser)),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::is_empty(persons));
  EXPECT_TRUE(fs::is_empty(home));
}

}  // namespace
