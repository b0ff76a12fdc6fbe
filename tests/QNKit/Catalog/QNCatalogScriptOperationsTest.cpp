/*
 * Runs the operations of a catalog script on scratch files and checks both their effect and how
 * they turn to a privileged side. A table describes the operations that may be retried there, and
 * three parameterised tests take each row through success as the user, failure without a helper,
 * and success through the helper. UserCannot makes chosen file steps fail for one path, and
 * PrivilegedHelper records the requests it receives. The row's own preparation runs before any
 * failure is injected. Separate tests below cover waiting, launching, tools, scripts, preferences
 * and the states left by failed copies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/core/StateRoot.h"
#include "platform/host/AccessibilityTrust.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Trash.h"
#include "platform/storage/UserHostPreferences.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogtest::fileURL;
using catalogtest::PrivilegedHelper;
using catalogtest::readFile;
using catalogtest::scratch;
using catalogtest::UserCannot;
using catalogtest::writeFile;
using platform::FileOperation;
using platform::Value;

// Uses lstat, so a link is described itself and not its target. If the item is missing the result
// stays all zeros, which lets the checks below compare fields without testing for existence first.
struct stat statOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

fs::path makeBundle(const fs::path& path, const std::string& identifier,
                    const std::string& version) {
  // The version matters beyond reading it back: a replaced bundle is set aside under a name built
  // from it, such as "Tool (1.0).app".
  fs::create_directories(path / "Contents");
  platform::PropertyList::writeFile(
      Value::dictionary({{"CFBundleIdentifier", identifier}, {"CFBundleVersion", version}}),
      path / "Contents" / "Info.plist", platform::PropertyListFormat::Xml, nullptr);
  return path;
}

// One operation on a scratch tree: what it needs, how it runs, which step of
// which item the user cannot do, and what it did.
struct OperationCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void()> setUp;
  std::function<QNCatalogScriptError(QNCatalogScript&)> run;
  // Lists every step that must fail for the user. An operation with a fallback of its own needs
  // the fallback's step here too, or it would succeed without help.
  std::vector<FileOperation> failing;
  // A function and not a path, because the table is built when tests are registered, while
  // scratch() is to be asked when a test runs.
  std::function<fs::path()> failingPath;
  // Must be false before the operation and after a failed one, since the failure test checks
  // exactly that.
  std::function<bool()> done;
  std::int64_t handedOver;          // the operation code the privileged side gets
  std::int64_t errorCode = EACCES;  // of the failure without a privileged side
};

fs::path at(const std::string& relative) { return scratch() / relative; }

// Rows only describe work. The lambdas run later, once per test, so each of the three tests gets a
// newly prepared tree.
std::vector<OperationCase> operationCases() {
  return {
      {"remove",
       [] { writeFile(at("f"), "x"); },
       [](QNCatalogScript& s) { return s.removeItemAtURL(fileURL(at("f"))); },
       {FileOperation::Remove},
       [] { return at("f"); },
       [] { return !fs::exists(at("f")); },
       kQNCatalogScriptOperationRemove},
      {"trash",
       [] {
         writeFile(at("f"), "x");
         // Prepares the trash folder beforehand, because the privileged side gets a plain move
         // into it and not a request to trash.
         platform::Trash::trashFilesDirectoryForItem(at("f"), true, nullptr);
       },
       [](QNCatalogScript& s) { return s.trashItemAtURL(fileURL(at("f"))); },
       {FileOperation::Trash, FileOperation::Move},
       [] { return at("f"); },
       [] {
         return !fs::exists(at("f")) &&
                fs::exists(platform::Trash::homeTrashDirectory() / "files" / "f");
       },
       kQNCatalogScriptOperationMove},
      {"move",
       [] {
         writeFile(at("f"), "x");
         fs::create_directories(at("d"));
       },
       [](QNCatalogScript& s) {
         return s.moveItemFromURL(fileURL(at("f")), fileURL(at("d/f")), true, false);
       },
       {FileOperation::Move},
       [] { return at("f"); },
       [] { return !fs::exists(at("f")) && readFile(at("d/f")) == "x"; },
       kQNCatalogScriptOperationMove},
      {"copy_atomic",
       [] {
         writeFile(at("f"), "x");
         fs::create_directories(at("d"));
       },
       [](QNCatalogScript& s) {
         return s.copyItemFromURL(fileURL(at("f")), fileURL(at("d/f")), true, true);
       },
       {FileOperation::Copy},
       [] { return at("f"); },
       [] {
         // An atomic copy first goes to "._A_" plus the name in the target folder and is then
         // moved to its final name. All three conditions matter: content in place, temporary item
         // gone, source kept.
         return readFile(at("d/f")) == "x" && !fs::exists(at("d/._A_f")) && fs::exists(at("f"));
       },
       kQNCatalogScriptOperationCopy},
      {"replace",
       [] {
         // The two versions tell the bundles apart afterwards: 2.0 at the old place means
         // replaced, 1.0 means untouched.
         makeBundle(at("d/Tool.app"), "com.example.tool", "1.0");
         makeBundle(at("new/Tool.app"), "com.example.tool", "2.0");
         platform::Trash::trashFilesDirectoryForItem(at("d"), true, nullptr);
       },
       [](QNCatalogScript& s) {
         return s.replaceItemAtURL(fileURL(at("d/Tool.app")), fileURL(at("new/Tool.app")), false);
       },
       {FileOperation::Copy},
       [] { return at("new/Tool.app"); },
       [] {
         return platform::Bundle(at("d/Tool.app")).bundleVersion() == "2.0" &&
                !fs::exists(at("d/Tool (1.0).app"));
       },
       kQNCatalogScriptOperationCopy},
      {"touch",
       [] { fs::create_directories(scratch()); },
       [](QNCatalogScript& s) { return s.touchItemAtURL(fileURL(at("f"))); },
       {FileOperation::SetTimes},
       [] { return at("f"); },
       [] {
         // The clock counts seconds from the start of 2001 and st_mtim from 1970. The constant is
         // the distance between the two, and the cast drops the fraction of a second.
         return statOf(at("f")).st_mtim.tv_sec ==
                static_cast<time_t>(platform::Clock::now() + 978307200.0);
       },
       kQNCatalogScriptOperationTouch},
      {"preferences",
       [] {},
       [](QNCatalogScript& s) {
         return s.setPreferencesForApplicationID(Value("com.example.app"), Value("k"), Value(1),
                                                 Value(platform::kPreferencesAnyUser),
                                                 Value(platform::kPreferencesAnyHost));
       },
       {FileOperation::CreateFile},
       [] {
         // The file is found by the same rule the preferences use, so the injected failure hits
         // the file that would really be written. It does not exist yet, hence CreateFile as the
         // failing step.
         return *platform::UserHostPreferences::fileForDomain(
             "com.example.app", platform::kPreferencesAnyUser, platform::kPreferencesAnyHost);
       },
       [] {
         return platform::UserHostPreferences::value("k", "com.example.app",
                                                     platform::kPreferencesAnyUser,
                                                     platform::kPreferencesAnyHost) == Value(1);
       },
       kQNCatalogScriptOperationSetPreferences,
       0},
      {"apply_owner",
       [] { writeFile(at("f"), "x"); },
       [](QNCatalogScript& s) {
         // Puts an owner directly into the script's storage in the shape that applying it reads:
         // an entry under the identifier with "uid" and "gid". No earlier save step is needed.
         s.setKeyValueStorage(
             Value::dictionary({{"saved", Value::dictionary({{"uid", 4321u}, {"gid", 4322u}})}}));
         return s.applyOwnerAndGroupOfURL(fileURL(at("f")), false, Value("saved"));
       },
       {FileOperation::SetOwner},
       [] { return at("f"); },
       [] { return statOf(at("f")).st_uid == 4321u && statOf(at("f")).st_gid == 4322u; },
       kQNCatalogScriptOperationChangeOwnership},
      // A user's tree: root's own entries in folders another user came to
      // own are not given away as root (FileManager::changeOwner).
      {"chown_recursive",
       [] {
         writeFile(at("t/sub/f"), "x");
         for (const char* p : {"t", "t/sub", "t/sub/f"}) ::lchown(at(p).c_str(), 4320, 4320);
       },
       [](QNCatalogScript& s) {
         return s.changeOwnershipOfItem(fileURL(at("t")), 4321, 4322, true);
       },
       {FileOperation::SetOwner},
       [] { return at("t/sub/f"); },
       [] { return statOf(at("t/sub/f")).st_uid == 4321u && statOf(at("t")).st_uid == 4321u; },
       kQNCatalogScriptOperationChangeOwnership},
      {"chmod_recursive",
       [] { writeFile(at("t/sub/f"), "x"); },
       [](QNCatalogScript& s) { return s.changeModeOfItem(fileURL(at("t")), 0750, true); },
       {FileOperation::SetMode},
       [] { return at("t/sub/f"); },
       [] { return (statOf(at("t/sub/f")).st_mode & 07777) == 0750u; },
       kQNCatalogScriptOperationChangeMode},
  };
}

class QNCatalogScriptOperations : public ::testing::TestWithParam<OperationCase> {
 protected:
  void SetUp() override {
    // GTEST_SKIP also returns from SetUp, so a skipped row prepares nothing. The requirement holds
    // for the whole table, even for rows that change no owner.
    if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
    GetParam().setUp();
  }
};

// A helper is installed but must stay idle: an operation the user can do alone is never handed to
// the privileged side.
TEST_P(QNCatalogScriptOperations, RunHere) {
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  QNCatalogScriptError error = GetParam().run(*script);
  EXPECT_FALSE(error) << error->description();
  EXPECT_TRUE(GetParam().done());
  EXPECT_TRUE(helper.received.empty());
}

TEST_P(QNCatalogScriptOperations, FailWhenTheUserCannotAndNoPrivilegedSideRuns) {
  // Created after SetUp has prepared the row, so the preparation is not hit. It stays in force
  // until the test ends.
  UserCannot cannot(GetParam().failing, GetParam().failingPath());
  auto script = QNCatalogScript::oneLineScript();
  QNCatalogScriptError error = GetParam().run(*script);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), GetParam().errorCode) << error->description();
  // An error alone is not enough; the effect must not have happened either.
  EXPECT_FALSE(GetParam().done());
}

TEST_P(QNCatalogScriptOperations, SucceedThroughThePrivilegedRetry) {
  // The failure remains in force during the retry, so the operation can succeed only through the
  // helper. The code it received shows which step was handed over.
  UserCannot cannot(GetParam().failing, GetParam().failingPath());
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  QNCatalogScriptError error = GetParam().run(*script);
  EXPECT_FALSE(error) << error->description();
  EXPECT_TRUE(GetParam().done());
  EXPECT_EQ(helper.lastOperation(), GetParam().handedOver);
}

INSTANTIATE_TEST_SUITE_P(Table, QNCatalogScriptOperations, ::testing::ValuesIn(operationCases()),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           return info.param.name;
                         });

// Reading an owner is not worth administrator rights: the error is returned at once, the helper
// gets nothing, and no entry is stored that a later step could apply.
TEST(QNCatalogScriptOperation, SaveOwnerFailsWithoutRetry) {
  const fs::path item = writeFile(at("f"), "x");
  UserCannot cannot(FileOperation::Status, item);
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  QNCatalogScriptError error = script->saveOwnerAndGroupOfURL(fileURL(item), Value("id"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EACCES);
  EXPECT_TRUE(helper.received.empty());
  EXPECT_FALSE(script->keyValueStorage().contains(Value("id")));
}

TEST(QNCatalogScriptOperation, WaitsForAProcessToQuit) {
  platform::Error launchError;
  const auto pid = platform::Task::launch("/bin/sh", {"-c", "exit 0"}, -1, &launchError);
  ASSERT_TRUE(pid);
  auto script = QNCatalogScript::oneLineScript();
  // The child may still run or may have ended already at this point; both must end without an
  // error.
  EXPECT_FALSE(script->waitForQuitOfApplicationWithPID(*pid));
  // Collects the child, so that the next wait meets a process identifier that no longer exists.
  platform::Task::waitUntilExit(*pid);
  EXPECT_FALSE(script->waitForQuitOfApplicationWithPID(*pid));  // gone: at once, no error
}

// Neither our own process nor process 1 ends while we wait: both are refused
// at once, also from a recorded step.
TEST(QNCatalogScriptOperation, RefusesToWaitForItselfOrTheInitProcess) {
  auto script = QNCatalogScript::oneLineScript();
  for (const pid_t pid : {::getpid(), pid_t{1}}) {
    const QNCatalogScriptError error = script->waitForQuitOfApplicationWithPID(pid);
    ASSERT_TRUE(error) << pid;
    EXPECT_EQ(error->domain(), kQNCatalogScriptErrorDomain);
    EXPECT_NE(error->localizedDescription().find("refusing"), std::string::npos);
  }
  std::optional<platform::Error> error;
  std::optional<std::size_t> index;
  // The same refusal by way of a recording: operation 0 is the wait and "arg1" holds the process,
  // here 1. The index names the step that failed, counted from 0.
  const QNCatalogScriptSteps steps{
      Value::dictionary({{kQNCatalogScriptStepOperationKey, 0}, {"arg1", 1}})};
  EXPECT_FALSE(script->executeRecording(steps, &error, nullptr, &index));
  EXPECT_TRUE(error);
  EXPECT_EQ(index, 0u);
}

// A process that does not quit is waited for until the time limit, on the
// virtual clock, and then the step fails.
TEST(QNCatalogScriptOperation, WaitsForAProcessOnlyUntilTheTimeLimit) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  platform::Error launchError;
  // The child blocks in "read" for as long as the write end of the pipe stays open in this
  // process. That keeps it alive without any sleeping or guessing of times.
  const auto pid = platform::Task::launch("/bin/sh", {"-c", "read line"}, input[0], &launchError);
  ::close(input[0]);
  ASSERT_TRUE(pid);
  // The limit is shared by all scripts. The destructor restores it even when an ASSERT leaves the
  // test early, and it runs after that of the future below, which is declared later.
  struct TimeLimitSetting {
    TimeLimitSetting() { QNCatalogScript::setWaitForQuitTimeLimit(5); }
    ~TimeLimitSetting() {
      QNCatalogScript::setWaitForQuitTimeLimit(QNCatalogScript::kDefaultWaitForQuitTimeLimit);
    }
  } setting;
  // The wait blocks its thread, so it needs one of its own while the main thread moves the clock.
  std::future<QNCatalogScriptError> waited = std::async(std::launch::async, [&] {
    return QNCatalogScript::oneLineScript()->waitForQuitOfApplicationWithPID(*pid);
  });
  // Once the wait has set its deadline, time steps to it.
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [] { return platform::Clock::nextDeadline().has_value(); }));
  // With a limit of 5 seconds the wait must still be pending at 4.5. One more second brings the
  // clock to 5.5, past the limit.
  platform::testing::runMainFor(4.5);
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  platform::testing::runMainFor(1);
  // Bounded in real time, because the other thread still has to wake up after the clock has moved.
  ASSERT_EQ(waited.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  const QNCatalogScriptError error = waited.get();
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("did not quit"), std::string::npos);
  ::close(input[1]);  // the child ends
  platform::Task::waitUntilExit(*pid);
}

TEST(QNCatalogScriptOperation, LaunchesApplicationsThroughTheWorkspace) {
  const fs::path app = at("Tool.app");
  ASSERT_TRUE(platform::Workspace::installApplication(
      app, Value::dictionary(
               {{"CFBundleIdentifier", "com.example.tool"}, {"CFBundleExecutable", "Tool"}})));
  // Launching returns no process, so success is confirmed by finding the bundle's path among the
  // running applications. The second launch names a bundle that was not installed and has to fail.
  auto script = QNCatalogScript::oneLineScript();
  EXPECT_FALSE(script->launchApplicationAtURL(fileURL(app)));
  bool running = false;
  for (const auto& application : platform::ProcessWorld::runningApplications()) {
    running = running || application.description.bundlePath == app;
  }
  EXPECT_TRUE(running);
  EXPECT_TRUE(script->launchApplicationAtURL(fileURL(at("None.app"))));
}

TEST(QNCatalogScriptOperation, RunsToolsAndReportsTheirEnd) {
  auto script = QNCatalogScript::oneLineScript();
  // Without further arguments, "sh -c" takes $0 from its first argument, the program name. The
  // test command thus succeeds only if the tool is started under its own full path.
  EXPECT_FALSE(script->executeTool(Value("/bin/sh"), Value::array({"-c", "test \"$0\" = /bin/sh"}),
                                   Value::array({})));
  // Success codes are carried, not consulted.
  QNCatalogScriptError error =
      script->executeTool(Value("/bin/sh"), Value::array({"-c", "exit 3"}), Value::array({3}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 3);
  // rfind with position 0 matches only at the start, so the part after the parenthesis is left
  // open.
  EXPECT_EQ(error->localizedDescription().rfind("Tool exited with code 3: /bin/sh (", 0), 0u);
  error = script->executeTool(Value("/bin/sh"), Value::array({"-c", "kill -KILL $$"}),
                              Value::array({}));
  ASSERT_TRUE(error);
  // A tool ended by a signal has no exit code, so the error carries 0. The presence of an error
  // decides, not its code.
  EXPECT_EQ(error->code(), 0);
  EXPECT_EQ(error->localizedDescription().rfind("Uncaught signal executing /bin/sh (", 0), 0u);
  // Only when asked for administrator rights does a tool go to the privileged side.
  PrivilegedHelper helper;
  helper.install(*script);
  script->setExecuteWithAdminRights(true);
  // Whether the tool itself succeeds is left open. What must not happen is an error without any
  // request having reached the helper.
  EXPECT_FALSE(script->executeTool(Value("/bin/sh"), Value(), Value::array({})) &&
               helper.received.empty());
  EXPECT_EQ(helper.lastOperation(), kQNCatalogScriptOperationExecuteTool);
  // Arguments that were not given must arrive as null and not turn into an empty array on the way.
  EXPECT_TRUE(helper.received.back()[3]["arg2"].isNull());
}

TEST(QNCatalogScriptOperation, SetsPreferencesOfUsersAndHosts) {
  auto script = QNCatalogScript::oneLineScript();
  // The current user and host are read back through the ordinary preference domain. A named user
  // has no such reader here, so the next case looks for the file itself.
  EXPECT_FALSE(script->setPreferencesForApplicationID(
      Value("com.example.app"), Value("k"), Value("v"), Value(platform::kPreferencesCurrentUser),
      Value(platform::kPreferencesCurrentHost)));
  EXPECT_EQ(platform::PreferenceDomains::valueForKey("k", "com.example.app",
                                                     platform::PreferencesHost::Current),
            Value("v"));
  EXPECT_FALSE(script->setPreferencesForApplicationID(Value("com.example.app"), Value("k"),
                                                      Value(2), Value("alice"),
                                                      Value(platform::kPreferencesAnyHost)));
  EXPECT_TRUE(fs::exists(platform::StateRoot::preferencesDirectory() / "Users" / "alice" /
                         "com.example.app.plist"));
  // The user's name becomes a folder under "Users", as the case before shows. "../escape" would
  // lead out of that folder, so nothing may be set and the error names all the values.
  QNCatalogScriptError error = script->setPreferencesForApplicationID(
      Value("com.example.app"), Value("k"), Value(2), Value("../escape"),
      Value(platform::kPreferencesAnyHost));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(),
            "Could net set preferences com.example.app > k (../escape,kCFPreferencesAnyHost) to 2");
}

TEST(QNCatalogScriptOperation, TrustsProgramsOnlyOnThePrivilegedSide) {
  auto script = QNCatalogScript::oneLineScript();
  // There is no attempt as the user first: without a privileged side the operation fails straight
  // away.
  QNCatalogScriptError error = script->makeProcessAXTrusted(fileURL("/usr/bin/tool"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "No block specified for priviledged execution");
  PrivilegedHelper helper;
  helper.install(*script);
  EXPECT_FALSE(script->makeProcessAXTrusted(fileURL("/usr/bin/tool")));
  EXPECT_TRUE(platform::AccessibilityTrust::isProcessTrusted("/usr/bin/tool"));
  // Makes the system call itself fail, to show that the helper's error comes back with its domain
  // and code unchanged.
  platform::AccessibilityTrust::setResultForTesting(platform::kAccessibilityErrorAPIDisabled);
  error = script->makeProcessAXTrusted(fileURL("/usr/bin/other"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "AXError");
  EXPECT_EQ(error->code(), platform::kAccessibilityErrorAPIDisabled);
}

TEST(QNCatalogScriptOperation, RunsScriptsAndReportsTheirErrorNumbers) {
  auto script = QNCatalogScript::oneLineScript();
  EXPECT_FALSE(script->executeAppleScript(Value("return 1")));
  // The number given in the script becomes the error's code, and its message stays part of the
  // description.
  QNCatalogScriptError error = script->executeAppleScript(Value("error \"boom\" number 42"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kQNCatalogScriptErrorDomain);
  EXPECT_EQ(error->code(), 42);
  EXPECT_NE(error->localizedDescription().find("boom"), std::string::npos);
  error = script->executeAppleScript(Value("this is not ( a script"));
  ASSERT_TRUE(error);
  // This text does not even compile. Only a nonzero code is required, as the number comes from the
  // script engine.
  EXPECT_NE(error->code(), 0);
}

TEST(QNCatalogScriptOperation, AtomicCopiesLeaveNoHalfItems) {
  const fs::path source = writeFile(at("f"), "new");
  // A leftover temporary item fails the copy and is removed; the next one works.
  writeFile(at("d/._A_f"), "leftover");
  auto script = QNCatalogScript::oneLineScript();
  // Without a retry, the error of the first attempt is the one returned, so the codes below are
  // those of the file steps themselves.
  script->setErrorHandlingBehaviour(kQNCatalogScriptBehaviourNoPrivilegedRetry);
  QNCatalogScriptError error =
      script->copyItemFromURL(fileURL(source), fileURL(at("d/f")), false, true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);
  EXPECT_FALSE(fs::exists(at("d/._A_f")));
  EXPECT_FALSE(script->copyItemFromURL(fileURL(source), fileURL(at("d/f")), false, true));
  // Onto an existing item the final move fails and the temporary item stays.
  error = script->copyItemFromURL(fileURL(source), fileURL(at("d/f")), false, true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);
  EXPECT_TRUE(fs::exists(at("d/._A_f")));
}

TEST(QNCatalogScriptOperation, ReplaceKeepsTheOldItemWhenTheCopyFails) {
  makeBundle(at("d/Tool.app"), "com.example.tool", "1.0");
  // The new bundle does not exist, and its copy is made to fail as well, so the replacement breaks
  // off after the old bundle has come into play.
  UserCannot cannot(FileOperation::Copy, at("missing.app"));
  auto script = QNCatalogScript::oneLineScript();
  script->setErrorHandlingBehaviour(kQNCatalogScriptBehaviourNoPrivilegedRetry);
  QNCatalogScriptError error =
      script->replaceItemAtURL(fileURL(at("d/Tool.app")), fileURL(at("missing.app")), true);
  ASSERT_TRUE(error);
  // Checks for a complete return: the old bundle is under its own name, and nothing remains under
  // the name used for setting it aside.
  EXPECT_EQ(platform::Bundle(at("d/Tool.app")).bundleVersion(), "1.0");
  EXPECT_FALSE(fs::exists(at("d/Tool (1.0).app")));
}

TEST(QNCatalogScriptOperation, TrashFallsBackToTheVolumesTrashFolder) {
  const fs::path item = writeFile(at("Notes.txt"), "x");
  platform::Trash::trashFilesDirectoryForItem(item, true, nullptr);
  // Takes the plain name in the trash, so the new item needs another one.
  writeFile(platform::Trash::homeTrashDirectory() / "files" / "Notes.txt", "older");
  // Only trashing is refused. Moving still works, so the script gets there without a privileged
  // side, and none is installed.
  UserCannot cannot(FileOperation::Trash, item);
  auto script = QNCatalogScript::oneLineScript();
  EXPECT_FALSE(script->trashItemAtURL(fileURL(item)));
  EXPECT_FALSE(fs::exists(item));
  bool volumeHasTrash = false;
  // The item is already gone here. The folder is found from the path alone, and the flag reports
  // that its volume has a trash.
  EXPECT_EQ(QNCatalogScript::trashPathForURL(fileURL(item), &volumeHasTrash),
            fileURL(platform::Trash::homeTrashDirectory() / "files"));
  EXPECT_TRUE(volumeHasTrash);
  // Under a free name beside the older item.
  EXPECT_EQ(readFile(platform::Trash::homeTrashDirectory() / "files" / "Notes.txt"), "older");
  int count = 0;
  for (const auto& entry :
       fs::directory_iterator(platform::Trash::homeTrashDirectory() / "files")) {
    // The free name of a plain file holds its modification date, which changes from run to run, so
    // only the part up to the parenthesis is compared. Exactly one such item may exist.
    count += entry.path().filename().string().starts_with("Notes (") ? 1 : 0;
  }
  EXPECT_EQ(count, 1);
}

}  // namespace
