/*
 * Checks process records and application launching by acting on them and then reading back what
 * reached the simulated system. The main fixture sets up one application and one plain daemon, so
 * that a test can see an action work on the first and be refused on the second. Results arrive
 * through completions that write into an Outcome on the test's stack. Where a test reads the
 * Outcome without pumping the main queue, it also proves that the completion ran inside the call.
 * Waits and the aftermath of a quit need the main queue pumped first. Two tests outside the
 * fixture use real child processes instead.
 */
#include "QNKit/system/QNProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/system/QNProcessManager.h"
#include "platform/core/Recording.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Thread.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/FakeProcessTable.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/platform/ipc/WaitingShell.h"

namespace {

using platform::ProcessWorld;
using platform::ProcessWorldAction;
using platform::testing::applicationDescription;
using platform::testing::drainMainQueue;
using platform::testing::FakeProcessTable;

// What a completion received: nothing yet, nil, or an error.
struct Outcome {
  // Kept apart from the error, because a nil error alone could mean success or a completion that
  // has not run yet.
  bool called = false;
  std::shared_ptr<platform::Error> error;
  // The returned closure holds a pointer to this Outcome, so the Outcome must stay in place and
  // outlive the call it was handed to. A second call would overwrite the first result.
  QNProcessCompletion completion() {
    return [this](std::shared_ptr<platform::Error> e) {
      called = true;
      error = std::move(e);
    };
  }
  // False while the completion is still outstanding, as is failedWith. An expectation that either
  // one is true therefore also shows that the completion has run.
  bool succeeded() const { return called && !error; }
  bool failedWith(std::string_view domain, std::int64_t code) const {
    return called && error && error->domain() == domain && error->code() == code;
  }
};

// Yields one entry for each logged Apple event with this pid and event ID. The entries are all the
// same kind, so callers look only at how many there are.
std::vector<ProcessWorldAction::Kind> appleEventsTo(std::int32_t pid, std::uint32_t eventID) {
  std::vector<ProcessWorldAction::Kind> found;
  for (const auto& action : ProcessWorld::actionsForTesting())
    if (action.kind == ProcessWorldAction::Kind::AppleEvent && action.processIdentifier == pid &&
        action.eventID == eventID)
      found.push_back(action.kind);
  return found;
}

class QNProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake table has to be in place before the daemon is launched into it, and the manager is
    // fetched last, when both processes exist.
    table = FakeProcessTable::install();
    mail = ProcessWorld::launchApplication(applicationDescription("com.example.Mail", "Mail"));
    // Lets work that the launch left on the main queue run before the test goes on.
    drainMainQueue();
    // Enters the process table only, with no application description. This makes it the example of
    // a process that runs but is no application.
    daemonPid = table->launch("daemon", "/usr/sbin/daemon");
    manager = QNProcessManager::sharedManager();
  }

  std::shared_ptr<FakeProcessTable> table;
  platform::RunningApplication mail;
  pid_t daemonPid = 0;
  std::shared_ptr<QNProcessManager> manager;
};

TEST_F(QNProcessTest, DescribesItselfWithItsStateAndFlags) {
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  ASSERT_TRUE(record);
  const std::string text = record->description();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The address after 0x differs from run to run, which is why the rest is looked
  // up separately.
  EXPECT_EQ(text.rfind("<<QNProcess: 0x", 0), 0u) << text;
  EXPECT_NE(text.find("> - Mail (pid: " + std::to_string(mail.processIdentifier) +
                      "), state: running, running: 1, active: 1, hidden: 0>"),
            std::string::npos)
      << text;
  // A record made by init stands for no process: its pid is -1 and its missing name prints as
  // (null).
  auto plain = QNProcess::init();
  EXPECT_EQ(plain->pid(), -1);
  EXPECT_EQ(plain->state(), QNProcessStateUnknown);
  EXPECT_NE(plain->description().find("(null) (pid: -1), state: unknown, running: 0"),
            std::string::npos);
}

// A record is never active and hidden at once: the later wish clears the
// other flag.
TEST_F(QNProcessTest, ActiveAndHiddenClearEachOther) {
  auto record = QNProcess::init();
  record->setActive(true);
  record->setHidden(true);
  EXPECT_TRUE(record->hidden());
  EXPECT_FALSE(record->active());
  record->setActive(true);
  EXPECT_TRUE(record->active());
  EXPECT_FALSE(record->hidden());
}

TEST_F(QNProcessTest, ForceTerminationGoesThroughTheDescriptorTakenAtTheStart) {
  // The record must be made while the daemon is still running, since it is what ties later signals
  // to this process and not just to its number.
  auto daemon = QNProcess::processWithPID(daemonPid);
  Outcome outcome;
  daemon->forceTerminateWithCompletionHandler(outcome.completion());
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(table->deliveredSignals(), (std::vector<std::pair<pid_t, int>>{{daemonPid, SIGKILL}}));

  // Another process takes the pid over: the old record reaches nobody.
  ASSERT_EQ(table->launch("successor", {}, daemonPid), daemonPid);
  // The number is in use again, so a signal sent by pid alone would kill the successor. ESRCH, a
  // successor still running and a signal count still at 1 show that nothing was sent.
  Outcome again;
  daemon->forceTerminateWithCompletionHandler(again.completion());
  EXPECT_TRUE(again.failedWith(platform::kPOSIXErrorDomain, ESRCH));
  EXPECT_TRUE(table->isRunning(daemonPid));
  EXPECT_EQ(table->deliveredSignals().size(), 1u);
}

TEST_F(QNProcessTest, ForceTerminationReportsRefusalsAndNeverSignalsGroups) {
  auto daemon = QNProcess::processWithPID(daemonPid);
  table->setSignalResult(daemonPid, EPERM);  // another user's process
  Outcome refused;
  daemon->forceTerminateWithCompletionHandler(refused.completion());
  EXPECT_TRUE(refused.failedWith(platform::kPOSIXErrorDomain, EPERM));

  Outcome group;
  // This record's pid is -1, which kill() takes to mean all processes the caller may signal. The
  // request has to fail with EINVAL before any signal goes out.
  QNProcess::init()->forceTerminateWithCompletionHandler(group.completion());
  EXPECT_TRUE(group.failedWith(platform::kPOSIXErrorDomain, EINVAL));
  // Covers both attempts: the signal refused with EPERM is not counted as delivered either.
  EXPECT_TRUE(table->deliveredSignals().empty());
}

TEST_F(QNProcessTest, AppleEventsReportWhetherTheyReachedTheProcess) {
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  Outcome reopened;
  record->sendAppleEventWithAppleEventClass(platform::kCoreEventClass,
                                            platform::kAEReopenApplication, reopened.completion());
  EXPECT_TRUE(reopened.succeeded());
  EXPECT_EQ(appleEventsTo(mail.processIdentifier, platform::kAEReopenApplication).size(), 1u);

  // From here on the same event gets a failing status. The code must come through to the
  // completion unchanged, as an OSStatus error.
  ProcessWorld::setAppleEventStatus("com.example.Mail", platform::kCoreEventClass,
                                    platform::kAEReopenApplication, -1708);
  Outcome refused;
  record->sendAppleEventWithAppleEventClass(platform::kCoreEventClass,
                                            platform::kAEReopenApplication, refused.completion());
  EXPECT_TRUE(refused.failedWith(platform::kOSStatusErrorDomain, -1708));

  // A process that is no application has no serial number to send to.
  Outcome daemonEvent;
  QNProcess::processWithPID(daemonPid)->sendAppleEventWithAppleEventClass(
      platform::kCoreEventClass, platform::kAEReopenApplication, daemonEvent.completion());
  EXPECT_TRUE(daemonEvent.failedWith(platform::kOSStatusErrorDomain, platform::kProcNotFound));

  // A record without a process gets a different code from the running daemon above, so callers can
  // tell "not running" from "not an application".
  Outcome notRunning;
  QNProcess::init()->sendAppleEventWithAppleEventClass(
      platform::kCoreEventClass, platform::kAEReopenApplication, notRunning.completion());
  EXPECT_TRUE(notRunning.failedWith(platform::kOSStatusErrorDomain, kQNProcessNotRunningError));
}

TEST_F(QNProcessTest, WorkspaceActionsNeedARunningApplication) {
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  Outcome hidden;
  record->hideWithCompletionHandler(hidden.completion());
  EXPECT_TRUE(hidden.succeeded());
  EXPECT_FALSE(ProcessWorld::isProcessVisible(mail.processSerialNumber));
  // The application is hidden at this point, so the toggle has to show it. The order of these
  // steps matters, as each one starts from the state the last one left.
  Outcome toggled;
  record->showHideWithCompletionHandler(toggled.completion());
  EXPECT_TRUE(toggled.succeeded());
  EXPECT_TRUE(ProcessWorld::isProcessVisible(mail.processSerialNumber));
  Outcome activated;
  record->activateAllWindows(true, activated.completion());
  EXPECT_TRUE(activated.succeeded());
  EXPECT_EQ(ProcessWorld::frontProcess(), mail.processSerialNumber);

  auto daemon = QNProcess::processWithPID(daemonPid);
  // The member pointers share one type, so a method can join this list only if it takes just a
  // completion. Each pass uses a fresh Outcome, so an earlier refusal cannot stand in for a later
  // one.
  for (auto action : {&QNProcess::hideWithCompletionHandler, &QNProcess::showWithCompletionHandler,
                      &QNProcess::showHideWithCompletionHandler}) {
    Outcome refused;
    ((*daemon).*action)(refused.completion());
    EXPECT_TRUE(
        refused.failedWith(platform::kOSStatusErrorDomain, kQNProcessWorkspaceRefusedError));
  }
  // The refusal must also stop the second half of the action: no reopen event may be logged for
  // the daemon's pid.
  Outcome reopen;
  daemon->activateAllWindowsAndReopen(false, reopen.completion());
  EXPECT_TRUE(reopen.failedWith(platform::kOSStatusErrorDomain, kQNProcessWorkspaceRefusedError));
  EXPECT_TRUE(appleEventsTo(daemonPid, platform::kAEReopenApplication).empty());
  EXPECT_FALSE(daemon->runningApplication());
}

// Activation asks to ignore other applications, and for all windows only
// when the caller wants them; also for an application already in front.
TEST_F(QNProcessTest, ActivationCarriesTheAllWindowsWish) {
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  // Reads the log anew on each call and keeps its order. Activations logged with options of 0 are
  // left out, so the result holds only those that carried a wish.
  const auto activationOptions = [&] {
    std::vector<std::uint32_t> found;
    for (const auto& action : ProcessWorld::actionsForTesting())
      if (action.kind == ProcessWorldAction::Kind::Activate &&
          action.processIdentifier == mail.processIdentifier && action.activationOptions != 0)
        found.push_back(action.activationOptions);
    return found;
  };
  Outcome some;
  record->activateAllWindows(false, some.completion());
  Outcome all;
  record->activateAllWindowsAndReopen(true, all.completion());
  EXPECT_TRUE(some.succeeded());
  EXPECT_TRUE(all.succeeded());
  EXPECT_EQ(ProcessWorld::frontProcess(), mail.processSerialNumber);
  // The first call passed false and gives 2, ignoring other applications alone. The second passed
  // true and gives 3, which is 2 with the all-windows bit 1 added.
  EXPECT_EQ(activationOptions(), (std::vector<std::uint32_t>{2, 3}));
}

TEST_F(QNProcessTest, QuitMarksTheRecordTerminatingUntilTheProcessEnds) {
  // The application receives the quit event but does not act on it, which separates a quit that
  // was sent from one that worked.
  ProcessWorld::setQuitResponse("com.example.Mail", platform::QuitResponse::Ignore);
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  Outcome ignored;
  record->quitWithCompletionHandler(ignored.completion());
  // Success means only that the event was sent; the process is still there, and the record says
  // terminating.
  EXPECT_TRUE(ignored.succeeded());
  EXPECT_EQ(record->state(), QNProcessStateTerminating);
  // A quit that has no effect must not leave the record terminating for good: after 5.1 seconds it
  // is back to running, and the same record can be asked to quit again.
  platform::testing::runMainFor(5.1);
  EXPECT_EQ(record->state(), QNProcessStateRunning);

  ProcessWorld::setQuitResponse("com.example.Mail", platform::QuitResponse::Terminate);
  Outcome quit;
  record->quitWithCompletionHandler(quit.completion());
  EXPECT_TRUE(quit.succeeded());
  drainMainQueue();
  // The returned list is not needed. The call makes the manager look at the processes again before
  // the record's state is checked.
  manager->runningProcesses();
  EXPECT_EQ(record->state(), QNProcessStateTerminated);
  EXPECT_FALSE(record->running());
}

TEST_F(QNProcessTest, AQuitThatCouldNotBeSentReportsItsErrorAndLeavesTheRecordRunning) {
  ProcessWorld::setAppleEventStatus("com.example.Mail", platform::kCoreEventClass,
                                    platform::kAEQuitApplication, -1712);
  auto record = QNProcess::processWithPID(mail.processIdentifier);
  Outcome quit;
  record->quitWithCompletionHandler(quit.completion());
  EXPECT_TRUE(quit.failedWith(platform::kOSStatusErrorDomain, -1712));
  // Unlike an ignored quit, a failed send leaves no terminating mark to wait out: the state is
  // running straight after the call.
  EXPECT_EQ(record->state(), QNProcessStateRunning);
}

TEST_F(QNProcessTest, WaitingForAnEndedProcessCompletesAtOnce) {
  auto daemon = QNProcess::processWithPID(daemonPid);
  // The process ends before anyone waits for it, so the wait cannot depend on seeing the moment of
  // the exit.
  table->exit(daemonPid);
  Outcome waited;
  daemon->waitForTermination(waited.completion());
  EXPECT_FALSE(waited.called);  // never inside the call
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return waited.called; }));
  EXPECT_TRUE(waited.succeeded());
  // No call to the manager comes before this check: the record is already up to date when the
  // completion runs.
  EXPECT_EQ(daemon->state(), QNProcessStateTerminated);

  // With no process to wait for, the wait counts as fulfilled and reports success, not an error.
  Outcome plain;
  QNProcess::init()->waitForTermination(plain.completion());
  drainMainQueue();
  EXPECT_TRUE(plain.succeeded());
}

// The real kernel's table: a child of ours is found, waited for and ended.
TEST(QNProcessRealTest, WaitsForARealChildToEnd) {
  platform::PipedTask shell = platform::testing::startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  auto record = QNProcess::processWithPID(shell.pid);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name(), "sh");
  EXPECT_TRUE(record->holdsProcess());
  Outcome waited;
  bool completedOnMain = false;
  // Wraps the Outcome's own completion to note the thread as well. Both locals are captured by
  // reference and must live until the completion has run.
  record->waitForTermination([&](std::shared_ptr<platform::Error> error) {
    completedOnMain = platform::Thread::isMainThread();
    waited.completion()(std::move(error));
  });
  // The shell is still waiting for input, so pumping the queue here must not complete anything.
  drainMainQueue();
  EXPECT_FALSE(waited.called);
  // Closes our end of the pipe. The shell then reads end of file and exits by itself, without a
  // signal.
  shell.standardInput.reset();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return waited.called; }));
  EXPECT_TRUE(waited.succeeded());
  EXPECT_TRUE(completedOnMain);
  // The child's exit status is collected only here, so the completion above had to arrive without
  // it.
  platform::Task::waitUntilExit(shell.pid);
  // The update ran before the completion.
  QNProcessManager::sharedManager()->runningProcesses();
  EXPECT_EQ(record->state(), QNProcessStateTerminated);
}

TEST(QNProcessRealTest, ForceTerminatesARealChild) {
  platform::PipedTask shell = platform::testing::startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  auto record = QNProcess::processWithPID(shell.pid);
  ASSERT_TRUE(record);
  Outcome killed;
  record->forceTerminateWithCompletionHandler(killed.completion());
  EXPECT_TRUE(killed.succeeded());
  // Reaping the child has to come before the second attempt. Until then it remains as a zombie
  // that can still be found, and ESRCH could not be relied on.
  const auto end = platform::Task::waitUntilExit(shell.pid);
  EXPECT_EQ(end.status, SIGKILL);
  Outcome again;
  record->forceTerminateWithCompletionHandler(again.completion());
  EXPECT_TRUE(again.failedWith(platform::kPOSIXErrorDomain, ESRCH));
}

// Adds an application that is installed but not running. Mail from the base fixture is running
// already and serves as the one in front.
class QNAppLaunchTest : public QNProcessTest {
 protected:
  void SetUp() override {
    // Must run first, because the launch tests compare the front process with the mail application
    // that the base class starts.
    QNProcessTest::SetUp();
    path = platform::testing::currentStateRoot() / "Applications" / "Notes.app";
    ASSERT_TRUE(platform::Workspace::installApplication(
        path, platform::Value::dictionary({{"CFBundleIdentifier", "com.example.Notes"},
                                           {"CFBundleExecutable", "Notes"},
                                           {"CFBundleName", "Notes"}})));
  }
  std::filesystem::path path;
};

TEST_F(QNAppLaunchTest, LaunchesInTheBackgroundUnlessAllWindowsAreAsked) {
  auto notes = QNApp::appWithBundleIdentifier("com.example.Notes", true);
  Outcome launched;
  notes->launchIfNecessaryAndActivateAllWindows(false, launched.completion());
  EXPECT_TRUE(launched.succeeded());
  auto running = ProcessWorld::applicationsWithBundleIdentifier("com.example.Notes");
  // An assertion, not an expectation, because running[0] is read further down and would be out of
  // range on an empty list.
  ASSERT_EQ(running.size(), 1u);
  // Passing false launches Notes but leaves Mail in front.
  EXPECT_EQ(ProcessWorld::frontProcess(), mail.processSerialNumber);

  // Running now: activated, not launched again.
  Outcome activated;
  notes->launchIfNecessaryAndActivateAllWindows(true, activated.completion());
  EXPECT_TRUE(activated.succeeded());
  EXPECT_EQ(ProcessWorld::applicationsWithBundleIdentifier("com.example.Notes").size(), 1u);
  EXPECT_EQ(ProcessWorld::frontProcess(), running[0].processSerialNumber);

  Outcome missing;
  // Looking up an unknown identifier still gives an object to call; the failure shows only when
  // the launch is tried, through the completion.
  QNApp::appWithBundleIdentifier("com.example.Missing", false)
      ->launchIfNecessaryAndActivateAllWindows(true, missing.completion());
  EXPECT_TRUE(missing.failedWith(platform::kOSStatusErrorDomain, -10814));
}

TEST_F(QNAppLaunchTest, LaunchingWithAllWindowsBringsTheApplicationForward) {
  Outcome launched;
  QNApp::appWithBundleIdentifier("com.example.Notes", true)
      ->launchIfNecessaryAndActivateAllWindows(true, launched.completion());
  EXPECT_TRUE(launched.succeeded());
  auto running = ProcessWorld::applicationsWithBundleIdentifier("com.example.Notes");
  ASSERT_EQ(running.size(), 1u);
  // One call both launches and brings forward when all windows are asked for, with no second
  // activation as in the test above.
  EXPECT_EQ(ProcessWorld::frontProcess(), running[0].processSerialNumber);
}

}  // namespace
