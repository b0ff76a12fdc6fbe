/*
 * Exercises a process manager against a fake process table and a simulated application workspace.
 * Tests start or end processes, then ask the manager for its list or for a pid; the query makes it
 * compare the table with its records and send events to the handler from startManager, which
 * stores them for exact comparison. Activation and hiding take another path, as workspace
 * notifications, and need the main queue drained before they show. Each test has its table in
 * place before it creates the manager.
 */
#include "QNKit/system/QNProcessManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/KeyValueObserving.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/FakeProcessTable.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::ProcessWorld;
using platform::testing::applicationDescription;
using platform::testing::drainMainQueue;
using platform::testing::FakeProcessTable;
using platform::testing::runMainFor;

struct Event {
  std::uint64_t bit;
  std::int32_t pid;  // 0: no record
  // The record's state when the event arrived: 1 running, 2 terminating, 3 terminated. It is 0 for
  // a list change, which comes without a record.
  std::uint64_t state;
  bool operator==(const Event&) const = default;
};

class CountingObserver : public platform::KeyValueObserver {
 public:
  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<platform::Object>&,
                              const platform::KeyValueChange&, const void*) override {
    keys.push_back(keyPath);
  }
  std::vector<std::string> keys;
};

class QNProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table = FakeProcessTable::install();
    daemonPid = table->launch("daemon", "/usr/sbin/daemon");
  }

  void startManager(std::uint64_t mask = ~std::uint64_t{0}) {
    manager = QNProcessManager::create();
    // The handler is added after creation, so anything the manager does while being created goes
    // unrecorded. It compares m with the member, which must therefore be assigned before an event
    // arrives.
    entry = manager->addEventHandler(
        [this](const std::shared_ptr<QNProcessManager>& m, const void* owner, std::uint64_t bit,
               const std::shared_ptr<QNProcess>& process) {
          EXPECT_EQ(m, manager);
          EXPECT_EQ(owner, this);
          events.push_back({bit, process ? process->pid() : 0, process ? process->state() : 0});
        },
        mask, this);
  }

  std::shared_ptr<FakeProcessTable> table;
  pid_t daemonPid = 0;
  std::shared_ptr<QNProcessManager> manager;
  std::shared_ptr<QNProcessManagerEventHandlerEntry> entry;
  std::vector<Event> events;
};

TEST_F(QNProcessManagerTest, FirstUpdateReportsNoLaunchesLaterOnesReportEachProcessOnce) {
  startManager();
  EXPECT_TRUE(events.empty());
  // The daemon and this program (the process world's own process).
  ASSERT_EQ(manager->runningProcesses().size(), 2u);
  auto daemon = manager->processWithPID(daemonPid);
  ASSERT_TRUE(daemon);
  EXPECT_EQ(daemon->name(), "daemon");
  EXPECT_EQ(daemon->localizedName(), "daemon");
  EXPECT_EQ(daemon->url()->absoluteString(), "file:///usr/sbin/daemon");
  EXPECT_FALSE(daemon->isApp());
  EXPECT_FALSE(daemon->app());
  EXPECT_EQ(daemon->state(), QNProcessStateRunning);
  EXPECT_TRUE(daemon->running());

  const pid_t worker = table->launch("worker");
  EXPECT_EQ(manager->runningProcesses().size(), 3u);
  // The list change comes ahead of the launch. With no further entries, the daemon and this
  // program, known from the first update, were not reported as launched.
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventListChanged, 0, 0},
                                        {QNProcessEventLaunched, worker, 1}}));
  events.clear();
  manager->runningProcesses();
  EXPECT_TRUE(events.empty());
}

// The update that fills an empty table reports no launch: with a kernel list
// that is empty at start, that is the first update that finds a process.
TEST_F(QNProcessManagerTest, TheUpdateThatFillsAnEmptyTableReportsNoLaunch) {
  // Takes the place of the table, daemon included, that SetUp installed.
  table = FakeProcessTable::installEmpty();
  startManager();
  EXPECT_TRUE(manager->runningProcesses().empty());
  EXPECT_TRUE(events.empty());

  const pid_t first = table->launch("first");
  ASSERT_EQ(manager->runningProcesses().size(), 1u);
  // "first" brings a list change but no launch, since the manager knew no process before this
  // update. "second" meets a filled table and gets both events.
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventListChanged, 0, 0}}));

  events.clear();
  const pid_t second = table->launch("second");
  ASSERT_EQ(manager->runningProcesses().size(), 2u);
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventListChanged, 0, 0},
                                        {QNProcessEventLaunched, second, 1}}));
  EXPECT_TRUE(manager->processWithPID(first));
}

TEST_F(QNProcessManagerTest, AnEndedProcessIsMarkedThenListedThenReportedAndItsPidIsFree) {
  startManager();
  auto daemon = manager->processWithPID(daemonPid);
  table->exit(daemonPid);
  EXPECT_EQ(manager->runningProcesses().size(), 1u);
  // The state changes first, so a handler called for the list change already finds the record
  // marked; the termination comes last. The record outlives its place in the list and can still be
  // read through daemon.
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventStateChanged, daemonPid, 3},
                                        {QNProcessEventListChanged, 0, 0},
                                        {QNProcessEventTerminated, daemonPid, 3}}));
  EXPECT_EQ(daemon->state(), QNProcessStateTerminated);
  EXPECT_FALSE(daemon->running());

  events.clear();
  // Reuses the pid just freed. The manager must make a new record: reviving the old one would show
  // holders of daemon a dead process running again.
  ASSERT_EQ(table->launch("successor", {}, daemonPid), daemonPid);
  auto successor = manager->processWithPID(daemonPid);
  ASSERT_TRUE(successor);
  EXPECT_NE(successor, daemon);
  EXPECT_EQ(successor->name(), "successor");
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventListChanged, 0, 0},
                                        {QNProcessEventLaunched, daemonPid, 1}}));
  EXPECT_EQ(daemon->state(), QNProcessStateTerminated);
}

TEST_F(QNProcessManagerTest, AnUpdateWithoutChangesSendsNoEventAndNoChangeNotice) {
  startManager();
  auto observer = std::make_shared<CountingObserver>();
  platform::KeyValueObserving::addObserver(manager, observer, "runningProcesses", 0, nullptr);
  manager->runningProcesses();
  EXPECT_TRUE(observer->keys.empty());
  table->launch("worker");
  manager->runningProcesses();
  // One notice, for the update that found the worker; the update before it found no difference and
  // sent none.
  EXPECT_EQ(observer->keys, std::vector<std::string>{"runningProcesses"});
  platform::KeyValueObserving::removeObserver(*manager, observer.get(), "runningProcesses");
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(QNProcessManagerTest, LookingUpAnUnknownPidUpdatesOnce) {
  startManager();
  const pid_t worker = table->launch("worker");
  // Nothing asked for the list in between, so the failed lookup itself triggers the update that
  // finds the worker. For 54321 the update brings nothing and the result is null.
  auto record = manager->processWithPID(worker);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid(), worker);
  EXPECT_FALSE(manager->processWithPID(54321));
}

TEST_F(QNProcessManagerTest, HandlersHearTheEventsWhoseBitsAreAllInTheirMask) {
  struct Case {
    std::uint64_t mask;
    std::vector<std::uint64_t> heard;
  };
  const std::vector<Case> cases = {
      {QNProcessEventLaunched | QNProcessEventTerminated,
       {QNProcessEventLaunched, QNProcessEventTerminated}},
      {0, {}},
      {QNProcessEventListChanged, {QNProcessEventListChanged, QNProcessEventListChanged}},
      {QNProcessEventStateChanged | QNProcessEventActivated, {QNProcessEventStateChanged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    events.clear();
    startManager(c.mask);
    // The worker's start and end give five events over two updates: list changed, launched, then
    // state changed, list changed, terminated. The masks pick from that sequence, so the list mask
    // hears two, and the activation bit finds nothing to match.
    const pid_t worker = table->launch("worker");
    manager->runningProcesses();
    table->exit(worker);
    manager->runningProcesses();
    std::vector<std::uint64_t> heard;
    for (const Event& e : events) heard.push_back(e.bit);
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(QNProcessManagerTest, RemovedHandlersHearNothing) {
  startManager();
  int other = 0;
  int byEntry = 0;
  // This handler and the next share the owner &other. Removing the second by its entry must leave
  // this one in place, so other reaches 1 while byEntry stays 0.
  manager->addEventHandler([&](auto&&...) { ++other; }, QNProcessEventListChanged, &other);
  auto second =
      manager->addEventHandler([&](auto&&...) { ++byEntry; }, QNProcessEventListChanged, &other);
  EXPECT_FALSE(manager->addEventHandler(nullptr, QNProcessEventListChanged, &other));
  manager->removeEventHandlerEntry(second);
  manager->removeEventHandlersWithOwner(this);
  table->launch("worker");
  manager->runningProcesses();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(other, 1);
  EXPECT_EQ(byEntry, 0);
  manager->removeEventHandlersWithOwner(&other);
  table->launch("another");
  manager->runningProcesses();
  EXPECT_EQ(other, 1);
}

TEST_F(QNProcessManagerTest, PendingTerminationLastsFiveSecondsUnlessTheProcessEnds) {
  startManager(QNProcessEventStateChanged);
  auto daemon = manager->processWithPID(daemonPid);
  manager->notifyOfPendingTerminationOfProcess(daemon);
  EXPECT_EQ(daemon->state(), QNProcessStateTerminating);
  EXPECT_TRUE(daemon->running());
  manager->notifyOfPendingTerminationOfProcess(daemon);  // no second window
  // 4.9 s is just inside the window; another 0.2 s makes 5.1 s, and the process, which never
  // ended, counts as running again. The repeated notice above sent no event, so the list holds
  // just states 2 and 1.
  runMainFor(4.9);
  EXPECT_EQ(daemon->state(), QNProcessStateTerminating);
  runMainFor(0.2);
  EXPECT_EQ(daemon->state(), QNProcessStateRunning);
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventStateChanged, daemonPid, 2},
                                        {QNProcessEventStateChanged, daemonPid, 1}}));

  events.clear();
  manager->notifyOfPendingTerminationOfProcess(daemon);
  table->exit(daemonPid);
  manager->runningProcesses();
  // Six seconds go past the point where the window would have set the state back to running. The
  // process ended inside it, so the record must stay terminated and no event with state 1 may
  // follow.
  runMainFor(6);
  EXPECT_EQ(daemon->state(), QNProcessStateTerminated);
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventStateChanged, daemonPid, 2},
                                        {QNProcessEventStateChanged, daemonPid, 3}}));
}

class QNProcessManagerApplicationsTest : public QNProcessManagerTest {
 protected:
  void SetUp() override {
    QNProcessManagerTest::SetUp();
    // Mail becomes active on launch, while the agent is started with activation off, so Mail stays
    // in front. Both run before a test starts its manager, which has to pick them up from the
    // process list.
    mail = ProcessWorld::launchApplication(applicationDescription("com.example.Mail", "Mail"));
    auto agentDescription = applicationDescription("com.example.Agent", "Agent");
    agentDescription.agent = true;
    agent = ProcessWorld::launchApplication(agentDescription, {.activate = false});
    drainMainQueue();
  }
  platform::RunningApplication mail, agent;
};

TEST_F(QNProcessManagerApplicationsTest, ApplicationRecordsCarryTheWorkspaceFacts) {
  startManager();
  auto record = manager->processWithPID(mail.processIdentifier);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->isApp());
  EXPECT_TRUE(record->isDocked());
  EXPECT_FALSE(record->isUIElement());
  EXPECT_EQ(record->name(), "Mail");
  EXPECT_EQ(record->bundleIdentifier(), "com.example.Mail");
  EXPECT_EQ(record->url()->path(), "/Applications/Mail.app");
  ASSERT_TRUE(record->app());
  EXPECT_EQ(record->app()->bundleIdentifier(), "com.example.Mail");
  EXPECT_TRUE(record->active());
  EXPECT_EQ(manager->activeProcess(), record);
  EXPECT_TRUE(record->runningApplication());

  auto agentRecord = manager->processWithPID(agent.processIdentifier);
  ASSERT_TRUE(agentRecord);
  EXPECT_TRUE(agentRecord->isUIElement());
  EXPECT_FALSE(agentRecord->isDocked());
  EXPECT_FALSE(agentRecord->active());

  // Bundle identifiers match regardless of letter case.
  auto found = manager->processesWithBundleIdentifier("COM.EXAMPLE.MAIL");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], record);
  // The result follows the order of the apps passed in: the agent comes first although Mail was
  // launched earlier.
  auto both = manager->processesForApps({agentRecord->app(), record->app()});
  EXPECT_EQ(both, (std::vector<std::shared_ptr<QNProcess>>{agentRecord, record}));
  EXPECT_TRUE(manager->processesWithBundleIdentifier("com.example.none").empty());
}

TEST_F(QNProcessManagerApplicationsTest, FollowsActivationAndHiding) {
  startManager(QNProcessEventActivated | QNProcessEventHiddenChanged);
  auto mailRecord = manager->processWithPID(mail.processIdentifier);
  auto agentRecord = manager->processWithPID(agent.processIdentifier);

  // Passing false hides the process.
  ProcessWorld::showHideProcess(agent.processSerialNumber, false);
  drainMainQueue();
  EXPECT_TRUE(agentRecord->hidden());
  // Activating a hidden application shows it again.
  ProcessWorld::setFrontProcess(agent.processSerialNumber);
  drainMainQueue();
  EXPECT_TRUE(agentRecord->active());
  EXPECT_FALSE(agentRecord->hidden());
  EXPECT_FALSE(mailRecord->active());
  EXPECT_EQ(manager->activeProcess(), agentRecord);
  // Hiding is reported once. Being shown again through activation brings no hidden change of its
  // own, just the activation. The trailing 1 is the running state, not the hidden flag.
  EXPECT_EQ(events, (std::vector<Event>{{QNProcessEventHiddenChanged, agent.processIdentifier, 1},
                                        {QNProcessEventActivated, agent.processIdentifier, 1}}));
  // The active application told again that it is active: nothing changed.
  events.clear();
  platform::NotificationCenter::workspaceCenter().post(
      platform::kWorkspaceDidActivateApplicationNotification, nullptr,
      platform::Value::dictionary(
          {{"NSApplicationProcessIdentifier", platform::Value(agent.processIdentifier)}}));
  drainMainQueue();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(agentRecord->active());

  // A launch is seen through the workspace, and the previous active record
  // may be gone by the time another application comes forward.
  events.clear();
  table->exit(agent.processIdentifier);
  drainMainQueue();
  auto notes =
      ProcessWorld::launchApplication(applicationDescription("com.example.Notes", "Notes"));
  drainMainQueue();
  auto notesRecord = manager->processWithPID(notes.processIdentifier);
  ASSERT_TRUE(notesRecord);
  EXPECT_TRUE(notesRecord->active());
  EXPECT_EQ(manager->activeProcess(), notesRecord);
  // Calling back() on an empty vector is undefined, so this must stop the test first. The last
  // event alone is compared; others may precede it.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (Event{QNProcessEventActivated, notes.processIdentifier, 1}));
}

}  // namespace
