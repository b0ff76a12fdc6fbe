/*
 * Turns a pid into a record of the application behind it and checks how that record asks, kills,
 * shows or refuses. The first fixture swaps in a simulated process table and builds bundles on
 * disk; its tests launch a process, take a record, change the world around it, then call terminate
 * and read back the recorded events and signals. The second fixture goes back to the kernel's
 * table and uses a real child that is killed and reaped. Where the action log is examined, it is
 * cleared just before the call, so that launches and other setup leave no trace in it.
 */
#include "QNKit/system/QNConflictManagerApp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/host/ProcessWorld.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/FakeProcessTable.h"
#include "platform/testing/TestEnvironment.h"

// POSIX leaves this declaration to the program; posix_spawnp below needs it to hand the child an
// environment.
extern char** environ;

namespace qn_conflict_manager_app_test {
namespace {

using platform::ProcessWorld;
using platform::ProcessWorldAction;
using platform::Value;
using platform::testing::FakeProcessTable;

// A bundle folder with an Info.plist and its executable's path.
std::filesystem::path makeBundle(const std::filesystem::path& bundle, Value info) {
  // Creating MacOS also creates Contents, which the Info.plist goes into next. Folders that
  // already exist are no error, so a bundle may be made again at the same path.
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  // EXPECT and not ASSERT, since an ASSERT macro returns without a value and does not compile in a
  // function that returns a path.
  EXPECT_TRUE(platform::PropertyList::writeFile(info, bundle / "Contents/Info.plist",
                                                platform::PropertyListFormat::Xml, nullptr));
  // The stem drops the extension: Host.app gives Host.app/Contents/MacOS/Host. Only the path is
  // made up here, no file is written there.
  return bundle / "Contents/MacOS" / bundle.stem();
}

// Renders the recorded actions in their order, so a test can compare one whole list: a quit event
// to pid 12 reads "event 12", a SIGKILL to it "signal 9 12". Actions of other kinds are left out.
std::vector<std::string> actions() {
  std::vector<std::string> out;
  for (const ProcessWorldAction& a : ProcessWorld::actionsForTesting()) {
    if (a.kind == ProcessWorldAction::Kind::AppleEvent) {
      out.push_back("event " + std::to_string(a.processIdentifier));
    } else if (a.kind == ProcessWorldAction::Kind::Signal) {
      out.push_back("signal " + std::to_string(a.signal) + " " +
                    std::to_string(a.processIdentifier));
    }
  }
  return out;
}

class QNConflictManagerAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host exists only as a folder on disk after this; a test that needs it running has to
    // launch it.
    root = platform::testing::currentStateRoot();
    host = root / "Host.app";
    // The bundle name differs from the folder's stem, so a test can tell a name read from the
    // Info.plist from one derived from the path.
    makeBundle(host, Value::dictionary({{"CFBundleIdentifier", "com.example.Host"},
                                        {"CFBundleName", "Host Name"}}));
    // Just the path; launchService or registerAsService writes the bundle.
    service = host / "Contents/XPCServices/Svc.xpc";
  }

  // A service of the host, running as a simulated process.
  platform::RunningApplication launchService(const std::filesystem::path& path) {
    platform::ApplicationDescription d;
    d.bundleIdentifier = "com.example.Svc";
    d.name = "Svc";
    d.bundlePath = path;
    // The executable follows the folder, Svc for Svc.xpc but Loose for Loose.xpc, while the name
    // above stays Svc. The Info.plist has no CFBundleName, so a host's name cannot come from here.
    d.executablePath =
        makeBundle(path, Value::dictionary({{"CFBundleIdentifier", "com.example.Svc"}}));
    d.fileType = "XPC!";
    return ProcessWorld::launchApplication(d, {.activate = false});
  }

  // Installed while the fixture is constructed, before SetUp and the test body, so nothing is
  // launched without it.
  std::shared_ptr<FakeProcessTable> table = FakeProcessTable::install();
  std::filesystem::path root, host, service;
};

TEST_F(QNConflictManagerAppTest, ApplicationRecordQuitsWithoutKilling) {
  auto editor = ProcessWorld::launchApplication(
      platform::testing::applicationDescription("com.example.Editor", "Editor"),
      {.activate = false});
  const std::int32_t pid = editor.processIdentifier;
  // A name passed in wins over the application's own; with nullopt, further down, the record falls
  // back to "Editor".
  auto app = QNConflictManagerApp::appForUserPID(pid, "Editor Pro");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "Editor Pro");
  EXPECT_EQ(app->userPID, pid);
  EXPECT_EQ(app->appPIDs, std::vector<std::int32_t>{pid});
  // Unset, not an empty list: the record tells "no services" apart by the missing value.
  EXPECT_FALSE(app->xpcPIDs);
  ASSERT_TRUE(app->location);
  EXPECT_EQ(app->location->path(), "/Applications/Editor.app");
  EXPECT_EQ(QNConflictManagerApp::appForUserPID(pid, std::nullopt)->name, "Editor");

  ProcessWorld::clearActionsForTesting();
  platform::Error error;
  EXPECT_TRUE(app->terminate(&error)) << error.description();
  // The list also covers signals, so one equal entry means one quit event and nothing else.
  EXPECT_EQ(actions(), std::vector<std::string>{"event " + std::to_string(pid)});
  EXPECT_TRUE(table->deliveredSignals().empty());
  EXPECT_TRUE(app->showInFinder());
  EXPECT_EQ(platform::Workspace::selectedFilesForTesting(),
            std::vector<std::string>{"/Applications/Editor.app"});
}

// The record describes the host, not the service: the path leads from Svc.xpc up to Host.app. With
// no host process there is no pid to put in appPIDs, which stays unset.
TEST_F(QNConflictManagerAppTest, ServiceOfAHostThatDoesNotRunIsKilledWhenItRefusesToQuit) {
  const std::int32_t pid = launchService(service).processIdentifier;
  auto app = QNConflictManagerApp::appForUserPID(pid, std::nullopt);
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->appPIDs);
  EXPECT_EQ(app->xpcPIDs, std::vector<std::int32_t>{pid});
  EXPECT_EQ(app->name, "Host Name");
  EXPECT_EQ(app->location->path(), host.string());

  // The quit event to the service now fails with an error status, so terminate has to go on to a
  // signal.
  ProcessWorld::setAppleEventStatus("com.example.Svc", platform::kCoreEventClass,
                                    platform::kAEQuitApplication, -600);
  ProcessWorld::clearActionsForTesting();
  platform::Error error;
  EXPECT_TRUE(app->terminate(&error)) << error.description();
  EXPECT_EQ(table->deliveredSignals(), (std::vector<std::pair<pid_t, int>>{{pid, SIGKILL}}));
  EXPECT_FALSE(table->isRunning(pid));
}

TEST_F(QNConflictManagerAppTest, ServiceWhoseHostIsRunningNamesTheHostsPid) {
  platform::ApplicationDescription h;
  h.bundleIdentifier = "com.example.Host";
  h.name = "Host";
  // The same folder that holds the service, with the identifier of its Info.plist, so the host
  // process and the service belong together.
  h.bundlePath = host;
  h.executablePath = host / "Contents/MacOS/Host";
  const std::int32_t hostPID =
      ProcessWorld::launchApplication(h, {.activate = false}).processIdentifier;
  const std::int32_t pid = launchService(service).processIdentifier;
  auto app = QNConflictManagerApp::appForUserPID(pid, std::nullopt);
  EXPECT_EQ(app->appPIDs, std::vector<std::int32_t>{hostPID});
  EXPECT_EQ(app->xpcPIDs, std::vector<std::int32_t>{pid});
}

TEST_F(QNConflictManagerAppTest, ServiceOutsideAnApplicationKeepsItsOwnNameAndPath) {
  // XPCServices is in the path, but the folders named here above it are no application, so there
  // is no host to borrow a name or location from.
  const auto loose = root / "Library/Helpers/XPCServices/Loose.xpc";
  const std::int32_t pid = launchService(loose).processIdentifier;
  auto app = QNConflictManagerApp::appForUserPID(pid, std::nullopt);
  EXPECT_FALSE(app->appPIDs);
  EXPECT_EQ(app->xpcPIDs, std::vector<std::int32_t>{pid});
  EXPECT_EQ(app->name, "Svc");
  EXPECT_EQ(app->location->path(), loose.string());
}

TEST_F(QNConflictManagerAppTest, ProcessWithoutInformationIsNamedByItsPid) {
  // Started in the process table only, not through ProcessWorld, so the pid is alive but no
  // application information goes with it.
  const pid_t pid = table->launch("daemon", "/usr/libexec/daemon");
  auto app = QNConflictManagerApp::appForUserPID(pid, std::nullopt);
  EXPECT_EQ(app->name, "Process " + std::to_string(pid));
  EXPECT_EQ(app->appPIDs, std::vector<std::int32_t>{pid});
  EXPECT_FALSE(app->location);
  EXPECT_FALSE(app->showInFinder());
  // True does not mean the process ended: the daemon gets no signal and still runs on the next
  // line.
  EXPECT_TRUE(app->terminate());  // nothing the system knows to ask
  EXPECT_TRUE(table->isRunning(pid));
}

TEST_F(QNConflictManagerAppTest, PidsAtOrBelowZeroAreRefused) {
  // kill reads 0 as the caller's process group and -1 as every process it may signal, so neither
  // may ever get as far as a signal call. A given name does not change that.
  EXPECT_EQ(QNConflictManagerApp::appForUserPID(0, std::nullopt), nullptr);
  EXPECT_EQ(QNConflictManagerApp::appForUserPID(-1, "All"), nullptr);
  // A record filled in by hand has not been through the check in appForUserPID, so terminate must
  // test the pids itself and fail with EINVAL before it acts.
  QNConflictManagerApp forged;
  forged.xpcPIDs = std::vector<std::int32_t>{-1};
  forged.appPIDs = std::vector<std::int32_t>{0};
  forged.holdProcess(-1);
  ProcessWorld::clearActionsForTesting();
  platform::Error error;
  EXPECT_FALSE(forged.terminate(&error));
  EXPECT_EQ(error.code(), EINVAL);
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(table->deliveredSignals().empty());
}

TEST_F(QNConflictManagerAppTest, AProcessThatEndedIsNotActedOnWhenItsPidCameBack) {
  const std::int32_t pid = launchService(service).processIdentifier;
  // Taken while the first process lives; the record must later recognise that the number belongs
  // to someone else.
  auto app = QNConflictManagerApp::appForUserPID(pid, std::nullopt);
  // The service ends; another program gets its pid, also as a service.
  ProcessWorld::terminate(*ProcessWorld::processForProcessIdentifier(pid));
  // Asks for the same pid again. The test would prove nothing with another number, hence the
  // ASSERT.
  ASSERT_EQ(table->launch("other", service / "Contents/MacOS/Svc", pid), pid);
  // Same pid, same executable path, again a service: only the process itself is different, and
  // that must be enough for ESRCH.
  ProcessWorld::setKernelProcess(pid, service / "Contents/MacOS/Svc");
  ProcessWorld::clearActionsForTesting();
  platform::Error error;
  EXPECT_FALSE(app->terminate(&error));
  EXPECT_EQ(error.code(), ESRCH);
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(table->deliveredSignals().empty());
  EXPECT_TRUE(table->isRunning(pid));
}

// ---- A real child process ----

class RealChild {
 public:
  // A child of the test itself, since waitpid works for own children only. Sixty seconds outlast
  // the test.
  RealChild() {
    const char* argv[] = {"sleep", "60", nullptr};
    // posix_spawnp returns the error number itself, so 0 is success. The cast is needed because
    // the parameter takes non-const strings.
    EXPECT_EQ(::posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
  }
  ~RealChild() {
    // Once reaped, the pid is free for another process, and a kill would hit a stranger.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }
  pid_t pid() const { return pid_; }
  // Blocks until the child has ended, so signal it first. Call it once: a second waitpid finds no
  // child and the status returned is 0.
  int reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class QNConflictManagerAppRealProcessTest : public QNConflictManagerAppTest {
 protected:
  void SetUp() override {
    QNConflictManagerAppTest::SetUp();
    // The base SetUp is still needed for the host bundle, but its simulated table has to go. After
    // this, table is null and tests of this fixture must not use it.
    platform::ProcessTable::setSourceForTesting(nullptr);  // the kernel's own table
    table.reset();
  }
  // The system sees the child as the host's XPC service.
  void registerAsService(pid_t pid) {
    makeBundle(service, Value::dictionary({{"CFBundleIdentifier", "com.example.Svc"}}));
    // The child really runs sleep; ProcessWorld is merely told that its executable is the
    // service's.
    ProcessWorld::setKernelProcess(pid, service / "Contents/MacOS/Svc");
  }
};

TEST_F(QNConflictManagerAppRealProcessTest, ServiceIsKilledThroughItsDescriptor) {
  RealChild child;
  registerAsService(child.pid());
  auto app = QNConflictManagerApp::appForUserPID(child.pid(), std::nullopt);
  ASSERT_TRUE(app);
  // Being listed under xpcPIDs is what makes terminate go as far as a kill.
  ASSERT_EQ(app->xpcPIDs, std::vector<std::int32_t>{child.pid()});
  platform::Error error;
  EXPECT_TRUE(app->terminate(&error)) << error.description();
  // Waits for the kill to take effect. WTERMSIG has a meaning only when WIFSIGNALED is true.
  const int status = child.reap();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(QNConflictManagerAppRealProcessTest, EndedChildIsNotSignalledAgain) {
  RealChild child;
  registerAsService(child.pid());
  auto app = QNConflictManagerApp::appForUserPID(child.pid(), std::nullopt);
  ::kill(child.pid(), SIGTERM);
  // Until it is reaped, an ended child keeps its pid as a zombie; reaping makes the kernel forget
  // it.
  child.reap();
  // The system still lists the pid, as if another process held it now.
  ProcessWorld::clearActionsForTesting();
  platform::Error error;
  EXPECT_FALSE(app->terminate(&error));
  EXPECT_EQ(error.code(), ESRCH);
  EXPECT_TRUE(actions().empty());
}

}  // namespace
}  // namespace qn_conflict_manager_app_test
