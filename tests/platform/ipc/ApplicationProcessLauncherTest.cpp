// Applications started as programs of their own (the catalog helper's
// relaunch): the bundle's executable runs in a session of its own with
// nothing on its standard input; an executable outside Contents/MacOS or not
// executable is refused; the workspace uses the launcher only while it is set.
#include "platform/ipc/ApplicationProcessLauncher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/ProcessWorld.h"
#include "platform/ipc/Task.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::ApplicationDescription;

// A bundle whose program writes "<pid> <session> <stdin bytes>" into
// "out" beside the bundle.
fs::path writeBundle(const std::string& name, const std::string& executable = "Run",
                     fs::perms mode = fs::perms::owner_all) {
  const fs::path bundle = platform::testing::currentStateRoot() / (name + ".app");
  fs::create_directories(bundle / "Contents/MacOS");
  // The property list names the executable passed in, while the program on disk is always called
  // Run. A test can thus make the two disagree.
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>com.example."
      << name << "</string><key>CFBundleExecutable</key><string>" << executable
      << "</string></dict></plist>\n";
  const fs::path program = bundle / "Contents/MacOS/Run";
  // The shell splits its own /proc stat line into arguments, where field 1 is the process ID and
  // field 6 the session ID. Then wc counts standard input up to its end. Three levels up from
  // Contents/MacOS is the folder that holds the bundle.
  std::ofstream(program) << "#!/bin/sh\nset -- $(cat /proc/$$/stat)\n"
                            "echo \"$1 $6 $(wc -c)\" > \"$(dirname \"$0\")/../../../out\"\n";
  fs::permissions(program, mode);
  return bundle;
}

// Gives an empty string when the file does not exist, which the tests use as the sign that no
// program ran.
std::string readOut() {
  std::ifstream in(platform::testing::currentStateRoot() / "out");
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(ApplicationProcessLauncher, RunsTheBundlesProgramInASessionOfItsOwn) {
  const fs::path bundle = writeBundle("Runner");
  const auto description = platform::Workspace::applicationDescriptionAtPath(bundle);
  ASSERT_TRUE(description);
  const auto launched = platform::launchApplicationProcess(*description, {});
  ASSERT_TRUE(launched);
  // The program writes its file while running, so the file is read only after the exit.
  EXPECT_EQ(platform::Task::waitUntilExit(launched->processIdentifier).status, 0);
  const std::string pid = std::to_string(launched->processIdentifier);
  // A process whose session ID equals its own process ID leads that session. The final 0 means
  // standard input held no bytes.
  EXPECT_EQ(readOut(), pid + " " + pid + " 0");
  EXPECT_EQ(launched->description.bundleIdentifier, "com.example.Runner");
}

TEST(ApplicationProcessLauncher, RefusesAnExecutableOutsideTheBundleOrNotExecutable) {
  struct Case {
    const char* name;
    const char* executable;
    fs::perms mode;
  };
  // An executable program beside the bundles.
  const fs::path outside = platform::testing::currentStateRoot() / "outside";
  // Borrows the program of a throwaway bundle. The copy exists and may be executed, so only its
  // place outside the bundle can be the reason for refusing it.
  fs::copy_file(writeBundle("Source") / "Contents/MacOS/Run", outside);
  fs::permissions(outside, fs::perms::owner_all);
  // From Contents/MacOS, "../../../outside" leads to the copy made above. "Nowhere" names no file,
  // and the last case has the right file without execute permission.
  for (const Case& c : {Case{"Escaping", "../../../outside", fs::perms::owner_all},
                        Case{"Missing", "Nowhere", fs::perms::owner_all},
                        Case{"Plain", "Run", fs::perms::owner_read | fs::perms::owner_write}}) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = writeBundle(c.name, c.executable, c.mode);
    const auto description = platform::Workspace::applicationDescriptionAtPath(bundle);
    // The bundle can still be described in all three cases; it is the launcher that refuses.
    ASSERT_TRUE(description);
    EXPECT_FALSE(platform::launchApplicationProcess(*description, {}));
  }
  EXPECT_TRUE(readOut().empty()) << "nothing ran";
}

TEST(ApplicationProcessLauncher, TheWorkspaceLaunchesThroughItOnlyWhileSet) {
  const fs::path bundle = writeBundle("Switch");
  platform::Workspace::setApplicationLauncher(&platform::launchApplicationProcess);
  const auto real = platform::Workspace::launchApplicationAtPath(bundle, {});
  // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
  // launcher would stay set for later tests.
  platform::Workspace::setApplicationLauncher(nullptr);
  ASSERT_TRUE(real);
  EXPECT_EQ(platform::Task::waitUntilExit(real->processIdentifier).status, 0);
  EXPECT_FALSE(readOut().empty());

  // Removes what the first launch wrote, so that an empty result below can only concern the second
  // launch.
  fs::remove(platform::testing::currentStateRoot() / "out");
  const auto simulated = platform::Workspace::launchApplicationAtPath(bundle, {});
  ASSERT_TRUE(simulated);
  // Without the launcher, the application exists only as an entry in the process world, found by
  // its serial number.
  EXPECT_TRUE(platform::ProcessWorld::application(simulated->processSerialNumber));
  EXPECT_TRUE(readOut().empty()) << "the process world starts no program";
}

}  // namespace
