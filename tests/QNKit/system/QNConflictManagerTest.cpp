/*
 * Checks when the manager questions its delegate about the users of a resource, and what it
 * reports from the answers. Users live in a real mediator; a change there or an explicit request
 * schedules a delayed check, and checkForConflictingApps runs one at once. Each check puts the
 * users to the listener and compares the answers with the conflicts already known, which gives
 * "found" and "ended" messages. The timing tests move a simulated clock through the run loop
 * helpers, so exact times can be compared.
 */
#include "QNKit/system/QNConflictManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/system/QNResourceMediator.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/FakeProcessTable.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace qn_conflict_manager_test {
namespace {

using platform::Clock;
using platform::ProcessWorld;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;

// Calls every user of the pids it holds conflicting; records what it heard.
class Listener : public QNConflictManagerDelegate {
 public:
  // Tests change this between checks to make a conflict begin or end.
  std::vector<std::int32_t> conflicting;
  std::vector<std::string> heard;
  int questions = 0;
  std::vector<platform::AbsoluteTime> checkTimes;

  bool conflictManagerIsResourceUserAppConflicting(
      QNConflictManager&, const std::shared_ptr<QNResourceUser>& user) override {
    ++questions;
    // One entry per moment, not per question: several users asked in the same check share one
    // time. Two checks at the same instant would count as one too.
    if (checkTimes.empty() || checkTimes.back() != Clock::now()) checkTimes.push_back(Clock::now());
    return std::find(conflicting.begin(), conflicting.end(), user->pid()) != conflicting.end();
  }
  void conflictManagerConflictFoundWithApp(
      QNConflictManager&, const std::shared_ptr<QNConflictManagerApp>& app) override {
    heard.push_back("found " + app->name);
  }
  void conflictManagerConflictEndedWithApp(
      QNConflictManager&, const std::shared_ptr<QNConflictManagerApp>& app) override {
    heard.push_back("ended " + app->name);
  }
};

class QNConflictManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor = ProcessWorld::launchApplication(
                 platform::testing::applicationDescription("com.example.Editor", "Editor"),
                 {.activate = false})
                 .processIdentifier;
    // Added before the manager exists, so the manager does not see it as a change. It is the only
    // user by default, which makes questions equal to the number of checks.
    mediator->resourceUserForPID(editor, true);
    manager = QNConflictManager::initWithMediator(mediator, listener);
  }

  std::shared_ptr<platform::testing::FakeProcessTable> table =
      platform::testing::FakeProcessTable::install();
  std::shared_ptr<QNResourceMediator> mediator =
      QNResourceMediator::initMediatorForResourceWithIdentifier("test.device", {});
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<QNConflictManager> manager;
  std::int32_t editor = 0;
};

TEST_F(QNConflictManagerTest, ABurstOfChangesMakesOneCheckOneSecondAfterTheLast) {
  const platform::AbsoluteTime start = Clock::now();
  // The three calls alternate between shared and exclusive, so each one is a real change.
  mediator->setPreferredAccess(QNResourceAccessShared);
  runMainFor(0.4);
  mediator->setPreferredAccess(QNResourceAccessExclusive);
  runMainFor(0.4);
  mediator->setPreferredAccess(QNResourceAccessShared);
  // Runs well past the due date, so a second check would show up if the earlier changes had left
  // one pending.
  runMainFor(3);
  ASSERT_EQ(listener->checkTimes.size(), 1u);
  // The changes come at 0, 0.4 and 0.8 seconds. Each restarts the delay of one second, so the
  // check falls at 0.8 + 1 = 1.8.
  EXPECT_NEAR(listener->checkTimes[0] - start, 1.8, 1e-6);
}

TEST_F(QNConflictManagerTest, ACheckDueDuringSleepRunsRightAfterTheWake) {
  manager->setNeedsCheckForConflictingApps(true);
  // Work the request has put on the main queue is done first, so the delay is running before time
  // moves.
  drainMainQueue();
  runMainFor(0.5);
  Clock::simulateSleep(60);  // the check's date passes while asleep
  const platform::AbsoluteTime woke = Clock::now();
  runMainUntilIdle();
  // Exactly the moment of waking: the half second still left before the sleep is not waited out
  // afterwards.
  EXPECT_EQ(listener->checkTimes, std::vector<platform::AbsoluteTime>{woke});
}

TEST_F(QNConflictManagerTest, NoCancelsAPendingCheck) {
  manager->setNeedsCheckForConflictingApps(true);
  manager->setNeedsCheckForConflictingApps(false);
  // Five seconds are far beyond the one-second delay.
  runMainFor(5);
  EXPECT_EQ(listener->questions, 0);
}

TEST_F(QNConflictManagerTest, ConflictIsReportedFoundOnceAndEndedOnce) {
  listener->conflicting = {editor};
  manager->checkForConflictingApps();
  // The answer is the same as before, so the pid already has a record and no second "found" is
  // sent.
  manager->checkForConflictingApps();
  EXPECT_EQ(listener->questions, 2);  // asked at every check
  EXPECT_EQ(listener->heard, std::vector<std::string>{"found Editor"});
  ASSERT_TRUE(manager->appForUserPID(editor));
  EXPECT_EQ(manager->conflictingAppsByPID().size(), 1u);

  listener->conflicting.clear();
  // The pid is known but no longer conflicting, so its end is reported and the record is dropped.
  manager->checkForConflictingApps();
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"found Editor", "ended Editor"}));
  EXPECT_EQ(manager->appForUserPID(editor), nullptr);
}

TEST_F(QNConflictManagerTest, UserGoneFromTheMediatorEndsItsConflict) {
  listener->conflicting = {editor};
  manager->checkForConflictingApps();
  // The listener would still call this pid conflicting. The end comes from the user being absent,
  // not from an answer.
  mediator->userTerminated(mediator->resourceUserForPID(editor, false));
  manager->checkForConflictingApps();
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"found Editor", "ended Editor"}));
}

TEST_F(QNConflictManagerTest, UsersWithoutASingleProcessAreRefused) {
  // The mediator accepts such a user; the manager is the one that must refuse it, even though the
  // listener calls it conflicting.
  mediator->resourceUserForPID(-1, true);
  listener->conflicting = {-1};
  platform::testing::LogCapture log;
  manager->checkForConflictingApps();
  EXPECT_TRUE(listener->heard.empty());
  EXPECT_EQ(manager->appForUserPID(-1), nullptr);
  EXPECT_TRUE(log.contains("refusing user with pid -1"));
}

TEST_F(QNConflictManagerTest, WithoutTheQuestionAnsweredNoUserConflicts) {
  class Mute : public Listener {
    bool respondsToConflictManagerOperation(QNConflictManagerDelegateOperation op) const override {
      // Every other operation is still answered, so an empty heard list is due to the missing
      // question and not to a delegate that is deaf throughout.
      return op != QNConflictManagerDelegateOperation::IsResourceUserAppConflicting;
    }
  };
  auto mute = std::make_shared<Mute>();
  mute->conflicting = {editor};
  manager->setDelegate(mute);
  manager->checkForConflictingApps();
  EXPECT_EQ(mute->questions, 0);
  EXPECT_TRUE(mute->heard.empty());
}

TEST_F(QNConflictManagerTest, ReleasedManagerStopsWatchingAndReportsNoEnd) {
  listener->conflicting = {editor};
  manager->checkForConflictingApps();
  manager->setNeedsCheckForConflictingApps(true);
  // Leaves a check pending when the manager goes away. Neither it nor the change made afterwards
  // may lead to a question.
  drainMainQueue();
  manager.reset();
  mediator->setPreferredAccess(QNResourceAccessExclusive);
  runMainFor(5);
  // Release drops the open conflict silently; listeners must not wait for an "ended" to match each
  // "found".
  EXPECT_EQ(listener->heard, std::vector<std::string>{"found Editor"});
  EXPECT_EQ(listener->questions, 1);
}

}  // namespace
}  // namespace qn_conflict_manager_test
