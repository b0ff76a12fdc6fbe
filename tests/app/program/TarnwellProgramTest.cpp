// The Tarnwell program as a person runs it: started as a real process on the
// simulated desktop, driven through its input console on a pipe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/Catalog/QNCatalogListSigner.h"
#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/SigningIdentity.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/app/program/RunningProgram.h"
#include "tests/app/program/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

using tarnwell::testing::kDomainFile;
using tarnwell::testing::keptForALook;
using tarnwell::testing::OpaquePicture;
using tarnwell::testing::programWindow;
using tarnwell::testing::RunningProgram;
using tarnwell::testing::screenshotOf;
using tarnwell::testing::TarnwellProgramTest;
using tarnwell::testing::toolOnPath;
using tarnwell::testing::VirtualDisplay;
using tarnwell::testing::windowPicture;
using tarnwell::testing::xdotool;

// A status answer that names `text`, and one that does not.
std::function<bool(const std::string&)> saying(std::string text) {
  return [text](const std::string& answer) { return answer.find(text) != std::string::npos; };
}
std::function<bool(const std::string&)> notSaying(std::string text) {
  return [text](const std::string& answer) { return answer.find(text) == std::string::npos; };
}

TEST_F(TarnwellProgramTest, TheConsoleDrivesTheProgramAndQuitEndsIt) {
  RunningProgram program(root);
  EXPECT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  EXPECT_EQ(program.command("wheel right"), "ok space 1/3 pointer 720,450 menu closed");
  EXPECT_EQ(program.statusOnce(saying("space 2/3")), "ok space 2/3 pointer 720,450 menu closed");
  EXPECT_EQ(program.command("wheel left"), "ok space 2/3 pointer 720,450 menu closed");
  EXPECT_EQ(program.statusOnce(saying("space 1/3")), "ok space 1/3 pointer 720,450 menu closed");
  EXPECT_EQ(program.command("frobnicate"), "error: unknown command frobnicate (help lists them)");

  const fs::path shot = root / "screen.png";
  EXPECT_EQ(program.command("screenshot " + shot.string()),
            "ok wrote " + shot.string() + " 1440x900");
  std::ifstream file(shot, std::ios::binary);
  const platform::Data bytes{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
  auto picture = platform::BitmapImageRep::imageRepWithData(bytes);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelsWide(), 1440);
  EXPECT_EQ(picture->pixelsHigh(), 900);

  EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
  EXPECT_EQ(program.waitForExit(), 0);
  // Quitting ran the will-terminate observers: the metrics were saved.
  auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_TRUE((*stored)["Metrics"].isDictionary());
}

TEST_F(TarnwellProgramTest, SigtermAndSigintEndTheProgramCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    RunningProgram program(root);
    ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
    ::kill(program.pid(), signal);
    EXPECT_EQ(program.waitForExit(), 0);
    auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
    ASSERT_TRUE(stored);
    EXPECT_TRUE((*stored)["Metrics"].isDictionary());
    fs::remove(root / kDomainFile);
    ASSERT_TRUE(platform::PropertyList::writeFile(
        Value::dictionary({{"SwitchSpacesWithHorizontalMouseWheel", true}}), root / kDomainFile,
        platform::PropertyListFormat::Xml, nullptr));
  }
}

// Serves a signed list with no items from `server` and points the settings
// under `root` at it, trusting the list's signer.
bool servesASignedEmptyList(platform::testing::LocalHTTPServer& server, const fs::path& root) {
  platform::testing::SigningIdentity maker(platform::testing::SigningIdentity::KeyKind::RSA2048);
  const auto list = QNCatalogListSigner::signedList(
      Value::dictionary({{"items", Value(platform::Array{})}}), maker.identity(), nullptr);
  if (!list) return false;
  server.serveBody("/catalogs/com.quenlark.tarnwell.plist",
                   std::string(list->begin(), list->end()));
  return platform::PropertyList::writeFile(
      Value::dictionary({{"SwitchSpacesWithHorizontalMouseWheel", true},
                         {"QNCatalogServerURL", server.url("")},
                         {"QNCatalogRepositoryCertificate",
                          QNCatalogListSigner::certificateSetting(maker.certificateData())}}),
      root / kDomainFile, platform::PropertyListFormat::Xml, nullptr);
}

// The updater checks the catalog server of the settings at start-up and
// takes its signed list (the refresh date is stored only then).
TEST_F(TarnwellProgramTest, TheUpdaterChecksTheConfiguredCatalogServerAtStart) {
  platform::testing::LocalHTTPServer server;
  ASSERT_TRUE(servesASignedEmptyList(server, root));

  RunningProgram program(root);
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  auto refreshed = [&] {
    auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
    return stored && (*stored)["CatalogLastRepositoryRefresh"].isDate();
  };
  EXPECT_TRUE(program.waitFor(refreshed));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/catalogs/com.quenlark.tarnwell.plist");
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// Quitting while the start-up check is under way on a worker thread ends the
// program cleanly: the libraries the check uses are not torn down under it
// (a program whose input is at its end at once quits as it starts, as one
// relaunched with no terminal does). The moment is a race, tried a few times.
TEST_F(TarnwellProgramTest, QuittingWhileTheStartUpCheckRunsEndsCleanly) {
  constexpr int kStarts = 6;
  // A list to check, so the check is in the signature's and the cache's code
  // as the program quits.
  platform::testing::LocalHTTPServer server;
  ASSERT_TRUE(servesASignedEmptyList(server, root));
  for (int start = 0; start < kStarts; ++start) {
    RunningProgram program(root);
    program.closeInput();
    std::optional<int> status;
    const std::string said = program.outputUntilExit(&status);
    ASSERT_EQ(status, 0) << "start " << start << " said: " << said;
  }
}

// A catalog server nothing listens on is named in the program's own words
// where its check's failure is told (standard error), not the network
// library's.
TEST_F(TarnwellProgramTest, ARefusedCatalogServerIsSaidInTheProgramsWords) {
  int port = 0;
  std::string server;
  {
    platform::testing::LocalHTTPServer gone;
    port = gone.port();
    server = gone.url("");
  }
  ASSERT_TRUE(platform::PropertyList::writeFile(
      Value::dictionary(
          {{"SwitchSpacesWithHorizontalMouseWheel", true}, {"QNCatalogServerURL", server}}),
      root / kDomainFile, platform::PropertyListFormat::Xml, nullptr));
  RunningProgram program(root);
  const std::string said = "Update list " + server +
                           "/catalogs/com.quenlark.tarnwell.plist not used: The update server at "
                           "127.0.0.1:" +
                           std::to_string(port) + " refused the connection.";
  std::string seen;
  while (auto line = program.readLine()) {
    seen += *line + "\n";
    if (line->find(said) != std::string::npos) break;
  }
  EXPECT_NE(seen.find(said), std::string::npos) << seen;
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// Options the program does not know end it at once with its usage.
TEST(TarnwellProgramOptionsTest, UnknownOptionsAndHelpAnswerTheUsage) {
  struct Case {
    std::string arguments;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"--help", 0},
                                         {"--bogus", 2},
                                         {"--state-root", 2},
                                         {"--demo", 2},
                                         {"--console extra", 2}}) {
    const std::string command = std::string(TARNWELL_PROGRAM) + " " + c.arguments + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
    EXPECT_TRUE(output.starts_with("usage: Tarnwell")) << c.arguments << ": " << output;
  }
}

TEST_F(TarnwellProgramTest, ARealSidewaysWheelClickInTheWindowSwitchesSpace) {
  if (!toolOnPath("Xvfb") || !toolOnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool missing";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  RunningProgram program(root, {"--window"}, display.name());
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  const std::string id = programWindow(display.name());
  ASSERT_FALSE(id.empty());
  // X11's buttons 6 and 7 are the wheel tilted left and right.
  xdotool(display.name(), "mousemove --window " + id + " 400 300 click --window " + id + " 7");
  std::string answer = program.statusOnce(saying("space 2/3"));
  EXPECT_NE(answer.find("space 2/3"), std::string::npos) << answer;
  xdotool(display.name(), "click --window " + id + " 6");
  answer = program.statusOnce(saying("space 1/3"));
  EXPECT_NE(answer.find("space 1/3"), std::string::npos) << answer;
  // Mission Control by its shortcut, left with Escape. The first left click
  // takes the pointer, and with it the keyboard, into the window.
  xdotool(display.name(), "click --window " + id + " 1");
  xdotool(display.name(), "key ctrl+Up");
  answer = program.statusOnce(saying("showing Mission Control"));
  EXPECT_NE(answer.find("showing Mission Control"), std::string::npos) << answer;
  xdotool(display.name(), "key Escape");
  answer = program.statusOnce(notSaying("showing"));
  EXPECT_EQ(answer.find("showing"), std::string::npos) << answer;
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// The mean colour of the `size`×`size` square at (x, y) of the picture.
std::array<int, 3> meanColourAt(const OpaquePicture& picture, int x, int y, int size) {
  std::array<int, 3> sum{};
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx) {
      const std::uint32_t pixel = picture.at(x + dx, y + dy);
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<int>((pixel >> (16 - 8 * c)) & 0xff);
    }
  for (int& channel : sum) channel /= size * size;
  return sum;
}

// On a display with no window manager to grant full screen, --fullscreen
// still makes the window the display's size, and the window shows the whole
// simulated screen scaled to it: what the program's screenshot holds at the
// right end of the menu bar (the status item) and along the bottom is in
// the window too, nothing cut off.
TEST_F(TarnwellProgramTest, FullscreenWithoutAWindowManagerShowsTheWholeScreen) {
  if (!toolOnPath("Xvfb") || !toolOnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool missing";
  VirtualDisplay display;  // 1600×1000: the simulated 1440×900 scaled by 10/9
  ASSERT_FALSE(display.name().empty());
  RunningProgram program(root, {"--window", "--fullscreen"}, display.name());
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  const std::string id = programWindow(display.name());
  ASSERT_FALSE(id.empty());
  program.command("wait 3");  // the guided tour's welcome page settles
  const std::optional<OpaquePicture> screen = screenshotOf(program, root / "screen.png");
  ASSERT_TRUE(screen);
  // Once the window shows the screen (anything but black), its size is
  // what the display gave it.
  std::optional<OpaquePicture> shown;
  ASSERT_TRUE(program.waitFor([&] {
    shown = windowPicture(display.name(), id);
    return shown && std::any_of(shown->pixels.begin(), shown->pixels.end(),
                                [](std::uint32_t pixel) { return pixel != 0; });
  }));
  ASSERT_EQ(shown->width, 1600);
  ASSERT_EQ(shown->height, 1000);
  constexpr int kBox = 9;
  struct Spot {
    const char* what;
    int x, y;  // on the simulated screen
  };
  std::vector<Spot> spots;
  for (int x = 1300; x + kBox <= 1440; x += 13) spots.push_back({"the menu bar's right end", x, 6});
  for (int x = 0; x + kBox <= 1440; x += 160) spots.push_back({"the bottom", x, 900 - kBox});
  spots.push_back({"the bottom right corner", 1440 - kBox, 900 - kBox});
  for (const Spot& spot : spots) {
    SCOPED_TRACE(std::string(spot.what) + " at " + std::to_string(spot.x) + "," +
                 std::to_string(spot.y));
    const auto drawn = meanColourAt(*screen, spot.x, spot.y, kBox);
    const auto inWindow = meanColourAt(*shown, spot.x * 10 / 9, spot.y * 10 / 9, kBox * 10 / 9);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(inWindow[c], drawn[c], 24) << "channel " << c;
  }
  if (::testing::Test::HasFailure())
    ADD_FAILURE() << "the window: " << keptForALook(*shown, "fullscreen-window")
                  << "; the screen: " << keptForALook(*screen, "fullscreen-screen");
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// Keys typed in the window reach the program's windows with their
// characters, the named ones (Escape, Return) too: Escape is the guided
// tour's Cancel.
TEST_F(TarnwellProgramTest, EscapeTypedInTheWindowCancelsTheGuidedTour) {
  if (!toolOnPath("Xvfb") || !toolOnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool missing";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  RunningProgram program(root, {"--window"}, display.name());
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  // The tour's Next button, blue at the bottom right of its window once its
  // welcome page has settled.
  const fs::path shot = root / "screen.png";
  auto nextButtonShows = [&] {
    if (program.command("screenshot " + shot.string()).rfind("ok", 0) != 0) return false;
    std::ifstream file(shot, std::ios::binary);
    const platform::Data bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    auto picture = platform::BitmapImageRep::imageRepWithData(bytes);
    if (!picture) return false;
    const auto colour = picture->colorAt(975, 630);
    return colour[0] < 0.15 && colour[2] > 0.75;
  };
  ASSERT_TRUE(program.waitFor(nextButtonShows))
      << "the guided tour did not open at the first launch";
  const std::string id = programWindow(display.name());
  ASSERT_FALSE(id.empty());
  // The first click, on the bare desktop, takes the pointer and the keyboard.
  xdotool(display.name(), "mousemove --window " + id + " 100 800 click --window " + id + " 1");
  xdotool(display.name(), "key Escape");
  EXPECT_TRUE(program.waitFor([&] { return !nextButtonShows(); }))
      << "Escape did not cancel the tour";
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// A damaged preferences file is kept aside and named on the terminal; the
// program starts from the defaults and its first writes replace nothing.
TEST_F(TarnwellProgramTest, ADamagedPreferencesFileIsKeptAsideAndNamed) {
  std::string damaged(256, '\0');
  for (std::size_t i = 0; i < damaged.size(); ++i) damaged[i] = char((i * 131 + 7) % 256);
  {
    std::ofstream file(root / kDomainFile, std::ios::binary | std::ios::trunc);
    file << damaged;
  }
  RunningProgram program(root);
  const auto lines = program.linesUntilAnswer("status");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ok space 1/3 pointer 720,450 menu closed");
  std::string named;
  for (const auto& line : lines)
    if (line.find("kept it as ") != std::string::npos) named = line;
  ASSERT_FALSE(named.empty()) << ::testing::PrintToString(lines);
  const fs::path aside = named.substr(named.find("kept it as ") + 11,
                                      named.find(" and started") - named.find("kept it as ") - 11);
  EXPECT_EQ(aside.parent_path(), (root / kDomainFile).parent_path());
  EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
  EXPECT_EQ(program.waitForExit(), 0);
  std::ifstream kept(aside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
            damaged);
  // The file written since is whole again.
  EXPECT_TRUE(platform::PropertyList::readFile(root / kDomainFile, nullptr));
}

// Past the file-size limit (`ulimit -f`) a write fails and is said; the
// program goes on. At 0 nothing at all can be written, the start included;
// a screenshot larger than the limit leaves no part of a picture.
TEST_F(TarnwellProgramTest, WritesPastTheFileSizeLimitAreSaidNotTheEndOfTheProgram) {
  for (rlim_t limit : {rlim_t{0}, rlim_t{8192}}) {
    SCOPED_TRACE(limit);
    RunningProgram program(root, {}, {}, true, limit);
    const std::vector<std::string> started = program.linesUntilAnswer("status");
    ASSERT_FALSE(started.empty()) << "ended without a word";
    EXPECT_EQ(started.back(), "ok space 1/3 pointer 720,450 menu closed");
    const fs::path shot = root / "screen.png";
    const std::string answer = program.command("screenshot " + shot.string());
    EXPECT_TRUE(answer.starts_with("error: cannot write " + shot.string())) << answer;
    EXPECT_NE(answer.find("File too large"), std::string::npos) << answer;
    for (const auto& entry : fs::directory_iterator(root))
      EXPECT_FALSE(entry.path().filename().string().starts_with("screen.png")) << entry.path();
    EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
    EXPECT_EQ(program.waitForExit(), 0);
  }
}

// A screenshot names where it goes: into a folder that is not there it is
// an error that says so, and no folder is made for it.
TEST_F(TarnwellProgramTest, AScreenshotIntoAMissingFolderIsAnErrorAndMakesNoFolder) {
  RunningProgram program(root);
  const fs::path shot = root / "missing" / "deeper" / "screen.png";
  EXPECT_EQ(program.command("screenshot " + shot.string()),
            "error: cannot write " + shot.string() + ": The folder " + shot.parent_path().string() +
                " does not exist.");
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

// Output its reader closed ends the program as the end of its input does:
// cleanly, with what Quit saves saved, not by SIGPIPE.
TEST_F(TarnwellProgramTest, TheConsoleEndsWhenItsOutputIsClosed) {
  RunningProgram program(root);
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  program.closeOutput();
  program.send("status");
  EXPECT_EQ(program.waitForExit(), 0) << "128 + 13: ended by SIGPIPE";
  auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_TRUE((*stored)["Metrics"].isDictionary());  // it quit as Quit does
}

// Every regular file below `root` but the preferences file, with what tells
// a rewrite (a new inode, a new modification time).
std::map<fs::path, std::pair<ino_t, std::int64_t>> filesBesideThePreferences(const fs::path& root) {
  std::map<fs::path, std::pair<ino_t, std::int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (entry.path() == root / kDomainFile || ::lstat(entry.path().c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode))
      continue;
    files[entry.path()] = {
        status.st_ino, std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
  }
  return files;
}

// Writes of the preferences file since the last call: each makes a
// temporary file of its own name beside it (seen by inotify, which would
// merge like events of one name).
class PreferencesWrites {
 public:
  explicit PreferencesWrites(const fs::path& root)
      : prefix_(fs::path(kDomainFile).filename().string() + ".tmp-") {
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch_, 0);
    EXPECT_GE(::inotify_add_watch(watch_, (root / "Preferences").c_str(), IN_CREATE), 0);
  }
  ~PreferencesWrites() { ::close(watch_); }
  int count() {
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    while ((got = ::read(watch_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name).starts_with(prefix_)) ++writes;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return writes;
  }

 private:
  int watch_ = -1;
  std::string prefix_;
};

// A start with nothing changed rewrites no file: the simulated desktop's
// applications stay as the first start left them. The preferences take the
// crash count's marker at start, which must be on disk should the run not
// end; the end removes it and saves the metrics in one write.
TEST_F(TarnwellProgramTest, AStartWithNothingChangedRewritesNoFile) {
  {
    RunningProgram first(root);
    ASSERT_EQ(first.command("status"), "ok space 1/3 pointer 720,450 menu closed");
    first.closeInput();
    ASSERT_EQ(first.waitForExit(), 0);
  }
  const auto before = filesBesideThePreferences(root);
  ASSERT_GE(before.size(), 14u) << "the simulated desktop's applications";
  PreferencesWrites writes(root);
  RunningProgram second(root);
  ASSERT_EQ(second.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  EXPECT_EQ(filesBesideThePreferences(root), before);
  EXPECT_EQ(writes.count(), 1) << "the run's marker";
  second.closeInput();
  ASSERT_EQ(second.waitForExit(), 0);
  EXPECT_EQ(filesBesideThePreferences(root), before);
  EXPECT_EQ(writes.count(), 1) << "the metrics and the marker's removal";
}

// A person who edits the preferences file while the program runs keeps the
// edit: the program's own write at quit (the metrics) takes it in.
TEST_F(TarnwellProgramTest, AnEditOfThePreferencesFileWhileTheProgramRunsIsKept) {
  RunningProgram program(root);
  ASSERT_EQ(program.command("status"), "ok space 1/3 pointer 720,450 menu closed");
  auto edited = platform::PropertyList::readFile(root / kDomainFile, nullptr);
  ASSERT_TRUE(edited);
  edited->set(Value("NavigatorEnabled"), Value(false));
  ASSERT_TRUE(platform::PropertyList::writeFile(*edited, root / kDomainFile,
                                                platform::PropertyListFormat::Xml, nullptr));
  EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
  EXPECT_EQ(program.waitForExit(), 0);
  auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["NavigatorEnabled"], Value(false));
  EXPECT_TRUE((*stored)["Metrics"].isDictionary());
}

// The console ends cleanly at the end of its input, so a piped script ends.
TEST_F(TarnwellProgramTest, TheConsoleEndsAtTheEndOfItsInput) {
  RunningProgram program(root);
  ASSERT_EQ(program.command("wheel right"), "ok space 1/3 pointer 720,450 menu closed");
  program.closeInput();
  std::optional<int> status;
  program.outputUntilExit(&status);
  EXPECT_EQ(status, 0);
  auto stored = platform::PropertyList::readFile(root / kDomainFile, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_TRUE((*stored)["Metrics"].isDictionary());  // it quit as Quit does
}

// A display number no X server has.
std::string unusedDisplay() {
  for (int number = 300; number < 400; ++number) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
      return ":" + std::to_string(number);
  }
  return ":399";
}

// A display that cannot be reached: the program says why and takes commands
// on its terminal instead.
TEST_F(TarnwellProgramTest, AnUnreachableDisplayFallsBackToTheConsole) {
  const std::string display = unusedDisplay();
  RunningProgram program(root, {}, display, /*console=*/false);
  const auto lines = program.linesUntilAnswer("status");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ok space 1/3 pointer 720,450 menu closed");
  bool said = false;
  for (const auto& line : lines)
    said = said || (line.find("no window could be opened") != std::string::npos &&
                    line.find(display) != std::string::npos &&
                    line.find("using the input console") != std::string::npos);
  EXPECT_TRUE(said) << ::testing::PrintToString(lines);
  EXPECT_EQ(program.command("menu Quit"), "ok chose Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

}  // namespace
