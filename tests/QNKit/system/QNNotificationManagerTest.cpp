/*
 * Tests a notification manager from both ends. The first fixture attaches a recorder that turns
 * the manager's reports into lines of text, to be compared with the callbacks collected by
 * ActionLog. The second attaches the user-notification interface instead and reads the outcome on
 * the platform's notification centre. There the data goes round: an added notification becomes a
 * notice, activating the notice leads back through the interface to the manager, and the manager
 * dismisses the notification and runs the chosen action.
 */
#include "QNKit/system/QNNotificationManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QNKit/system/QNNotification.h"
#include "QNKit/system/QNNotificationManagerInterfaceUserNotification.h"
#include "platform/host/UserNotificationCenter.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace qn_notification_manager_test {
namespace {

using platform::UserNotificationActivationType;
using platform::UserNotificationCenter;
using platform::Value;
using Operation = QNNotificationManagerInterfaceOperation;

// What an interface heard, one line per call.
class RecordingInterface : public QNNotificationManagerInterface {
 public:
  // The manager consults this set through respondsToNotificationManagerOperation, so taking an
  // operation out silences its line in heard.
  std::set<Operation> answered = {Operation::ReportsToYou, Operation::ReceivedNotification,
                                  Operation::DismissedNotification};
  std::vector<std::string> heard;

  bool respondsToNotificationManagerOperation(Operation operation) const override {
    return answered.contains(operation);
  }
  void notificationManagerReportsToYou(QNNotificationManager&, bool reports) override {
    heard.push_back(reports ? "reports" : "stops");
  }
  void notificationManagerReceivedNotification(
      QNNotificationManager&, const std::shared_ptr<QNNotification>& n,
      const std::shared_ptr<QNNotification>& replaced) override {
    // A plain arrival reads "received A1". When an older notification with the same identifier
    // gave way, both are named: "received A2 replacing A1".
    heard.push_back("received " + n->title.value_or("?") +
                    (replaced ? " replacing " + replaced->title.value_or("?") : ""));
  }
  void notificationManagerDismissedNotification(
      QNNotificationManager&, const std::shared_ptr<QNNotification>& n,
      const std::shared_ptr<QNNotificationAction>& action) override {
    // A null action means the dismissal found none to run and reads "with nothing"; "?" would mean
    // an action without an identifier.
    heard.push_back("dismissed " + n->identifier.value_or("?") + " with " +
                    (action ? action->identifier.value_or("?") : "nothing"));
  }
};

// Actions that write what their callback got into one shared list.
struct ActionLog {
  std::vector<std::string> calls;
  std::vector<Value> userInfos;

  // The callback holds a raw pointer to this log, so the log must stay at its address while an
  // action made here can still run. A run adds an entry such as "n/first" and checks that the
  // identifiers agree with the notification and action passed beside them, neither of which may be
  // null.
  std::shared_ptr<QNNotificationAction> action(const std::string& identifier,
                                               const std::string& title = "") {
    return QNNotificationAction::actionWithIdentifier(
        identifier, title,
        [this](const std::optional<std::string>& notificationID, const Value& userInfo,
               const std::optional<std::string>& actionID,
               const std::shared_ptr<QNNotification>& notification,
               const std::shared_ptr<QNNotificationAction>& action) {
          calls.push_back(notificationID.value_or("?") + "/" + actionID.value_or("?"));
          userInfos.push_back(userInfo);
          EXPECT_EQ(notification->identifier, notificationID);
          EXPECT_EQ(action->identifier, actionID);
        });
  }
};

// The two nulls are the dismiss and contents actions; a test that needs those calls
// notificationOfType itself.
std::shared_ptr<QNNotification> note(std::optional<std::string> identifier, std::string title,
                                     QNNotification::Actions actions = {},
                                     Value userInfo = Value()) {
  return QNNotification::notificationOfType(0, std::move(identifier), std::move(title), "text",
                                            std::move(userInfo), nullptr, nullptr,
                                            std::move(actions));
}

std::vector<std::string> titles(const QNNotificationManager& manager) {
  std::vector<std::string> out;
  for (const auto& n : manager.notifications()) out.push_back(n->title.value_or("?"));
  return out;
}

class QNNotificationManagerTest : public ::testing::Test {
 protected:
  // Attaching the recorder already yields one line, "reports", so heard is not empty when a test
  // body starts.
  void SetUp() override { manager->addInterface(interface); }

  std::shared_ptr<QNNotificationManager> manager = QNNotificationManager::init();
  std::shared_ptr<RecordingInterface> interface = std::make_shared<RecordingInterface>();
  ActionLog log;
};

TEST_F(QNNotificationManagerTest, SecondNotificationWithAnIdentifierReplacesTheFirstInPlace) {
  manager->addNotification(note("a", "A1"));
  manager->addNotification(note("b", "B"));
  manager->addNotification(note("c", "C"));
  manager->addNotification(note("a", "A2"));
  // The identifier stays unique but the position is not inherited: A1 leaves the front and A2
  // joins at the end, so A1, B, C becomes B, C, A2.
  EXPECT_EQ(titles(*manager), (std::vector<std::string>{"B", "C", "A2"}));
  EXPECT_EQ(interface->heard.back(), "received A2 replacing A1");
  EXPECT_EQ(manager->notificationWithIdentifier("a")->title, "A2");

  // The current object again stays once, where it is.
  auto current = manager->notificationWithIdentifier("b");
  manager->addNotification(current);
  // Were the same object treated as a replacement, B would move to the end and the list would read
  // C, A2, B.
  EXPECT_EQ(titles(*manager), (std::vector<std::string>{"B", "C", "A2"}));
}

TEST_F(QNNotificationManagerTest, NotificationWithoutIdentifierIsNeitherAddedNorDismissed) {
  auto anonymous = note(std::nullopt, "X", {log.action("ok")});
  manager->addNotification(anonymous);
  manager->addNotification(nullptr);
  // Passing a real action shows that the missing identifier alone stops the dismissal. The call
  // below has no effect either: a missing identifier does not lead to a made-up notification, as
  // an unknown one does.
  manager->dismissNotification(anonymous, anonymous->actions.front());
  manager->dismissNotificationWithIdentifier(std::nullopt, "ok", Value());
  EXPECT_TRUE(manager->notifications().empty());
  EXPECT_EQ(interface->heard, (std::vector<std::string>{"reports"}));
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(QNNotificationManagerTest, DismissalTellsInterfacesBeforeTheCallbackRuns) {
  auto ok = log.action("ok");
  auto n = note("a", "A", {ok}, Value::dictionary({{"k", "v"}}));
  manager->addNotification(n);
  // The added notification shares this action object, so a callback swapped in now still takes
  // effect at dismissal. The callback checks the order from inside: when it runs, the recorder
  // must already hold the dismissal. The "ran" entry proves that this check was reached.
  ok->action = [this](auto&&...) {
    EXPECT_EQ(interface->heard.back(), "dismissed a with ok");
    log.calls.push_back("ran");
  };
  manager->dismissNotificationWithIdentifier("a", "ok", Value::dictionary({{"given", 1}}));
  EXPECT_TRUE(manager->notifications().empty());
  EXPECT_EQ(manager->notificationWithIdentifier("a"), nullptr);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ran"}));
}

TEST_F(QNNotificationManagerTest,
       DismissingAnUnknownIdentifierMakesUpANotificationWithTheUserInfo) {
  // No notification bears the identifier "gone", so the action has to come from the registered
  // ones. The callback still needs a notification, and the manager builds one with that identifier
  // and the given user info, here {"k": 7}.
  manager->registerAction(log.action("open"), "gone");
  manager->dismissNotificationWithIdentifier("gone", "open", Value::dictionary({{"k", 7}}));
  EXPECT_EQ(interface->heard.back(), "dismissed gone with open");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"gone/open"}));
  EXPECT_EQ(log.userInfos, (std::vector<Value>{Value::dictionary({{"k", 7}})}));

  // For a current notification its own user info counts, not the given one.
  manager->addNotification(
      note("here", "H", {log.action("open")}, Value::dictionary({{"own", 1}})));
  manager->dismissNotificationWithIdentifier("here", "open", Value::dictionary({{"k", 8}}));
  EXPECT_EQ(log.userInfos.back(), Value::dictionary({{"own", 1}}));
}

TEST_F(QNNotificationManagerTest, RegisteredActionsAreFoundByNotificationThenForAll) {
  // Both actions are called "open" and differ in scope. The one registered without a notification
  // identifier is the fallback: "a" finds the narrower action, while "b" and no identifier fall
  // through to the general one.
  auto forAll = log.action("open", "all");
  auto forA = log.action("open", "a only");
  manager->registerAction(forAll, std::nullopt);
  manager->registerAction(forA, "a");
  EXPECT_EQ(manager->registeredActionWithIdentifier("open", "a"), forA);
  EXPECT_EQ(manager->registeredActionWithIdentifier("open", "b"), forAll);
  EXPECT_EQ(manager->registeredActionWithIdentifier("open", std::nullopt), forAll);
  EXPECT_EQ(manager->registeredActionWithIdentifier("close", "a"), nullptr);
  EXPECT_EQ(manager->registeredActionWithIdentifier(std::nullopt, "a"), nullptr);
  // A notification's own action wins over a registered one.
  auto own = log.action("open", "own");
  manager->addNotification(note("a", "A", {own}));
  manager->dismissNotificationWithIdentifier("a", "open", Value());
  EXPECT_EQ(interface->heard.back(), "dismissed a with open");
  manager->unregisterAction(forA, "a");
  EXPECT_EQ(manager->registeredActionWithIdentifier("open", "a"), forAll);
  // Three actions called "open" could have answered the dismissal, yet one callback ran.
  EXPECT_EQ(log.calls.size(), 1u);
}

// The buttons' list, then the registered actions: a notification's contents
// and dismiss actions are not looked at, and only a registered one answers.
TEST_F(QNNotificationManagerTest, ContentsAndDismissActionsAnswerOnlyWhenRegistered) {
  // "close" is the dismiss action and "body" the contents action. The notification knows both, but
  // they sit outside the trailing button list, which is the one searched.
  const auto make = [&] {
    return QNNotification::notificationOfType(0, "n", "N", "text", Value(), log.action("close"),
                                              log.action("body"), {log.action("ok")});
  };
  for (const char* identifier : {"close", "body"}) {
    SCOPED_TRACE(identifier);
    manager->addNotification(make());
    manager->dismissNotificationWithIdentifier("n", identifier, Value());
    // An identifier that matches no action does not block the dismissal: the interface is told,
    // with a null action, and the notification goes.
    EXPECT_EQ(interface->heard.back(), "dismissed n with nothing");
    EXPECT_TRUE(manager->notifications().empty());
  }
  EXPECT_TRUE(log.calls.empty());
  manager->registerAction(log.action("body"), "n");
  manager->addNotification(make());
  manager->dismissNotificationWithIdentifier("n", "body", Value());
  EXPECT_EQ(interface->heard.back(), "dismissed n with body");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"n/body"}));
}

TEST_F(QNNotificationManagerTest, OnlyAnsweredOperationsAreSentAndRemovalDropsInterfaceObjects) {
  auto quiet = std::make_shared<RecordingInterface>();
  // Narrowed before addInterface, or quiet would record "reports" too and the comparison of its
  // whole list at the end would fail.
  quiet->answered = {Operation::DismissedNotification};
  manager->addInterface(quiet);
  manager->addInterface(nullptr);
  auto n = note("a", "A");
  manager->addNotification(n);
  // The objects sit on the notification, one slot per interface identifier. Removing an interface
  // under "ours" clears that slot and leaves "theirs" alone.
  n->setObject(Value("shown"), "ours");
  n->setObject(Value("kept"), "theirs");
  manager->removeInterface(interface, "ours");
  EXPECT_EQ(interface->heard.back(), "stops");
  EXPECT_FALSE(n->objectForInterfaceIdentifier("ours"));
  EXPECT_EQ(n->objectForInterfaceIdentifier("theirs"), Value("kept"));
  EXPECT_FALSE(n->objectForInterfaceIdentifier(std::nullopt));
  // The one left is quiet, so the null passed to addInterface was not kept.
  EXPECT_EQ(manager->interfaceHandlers().size(), 1u);
  manager->dismissNotification(n, nullptr);
  EXPECT_EQ(quiet->heard, (std::vector<std::string>{"dismissed a with nothing"}));
}

// ---- The user-notification interface ----

class QNUserNotificationInterfaceTest : public QNNotificationManagerTest {
 protected:
  // The base SetUp is not called, so the recorder stays unattached in these tests. A null selector
  // filters nothing out: types 0 and 3 are both delivered below.
  void SetUp() override {
    userInterface =
        QNNotificationManagerInterfaceUserNotification::userNotificationInterfaceWithSelector(
            nullptr);
    manager->addInterface(userInterface);
  }
  std::shared_ptr<platform::UserNotification> delivered(const std::string& identifier) {
    // Asks the centre, not the interface's own record, so null means the notice was not delivered
    // or has been removed.
    for (const auto& n : center->deliveredNotifications())
      if (n->identifier == identifier) return n;
    return nullptr;
  }

  std::shared_ptr<UserNotificationCenter> center =
      UserNotificationCenter::defaultUserNotificationCenter();
  std::shared_ptr<QNNotificationManagerInterfaceUserNotification> userInterface;
};

TEST_F(QNUserNotificationInterfaceTest, ButtonsAndUserInfoFollowTheActions) {
  // The three buttons are split up: "first" takes the action button, "second" and "third" go to
  // the additional list in order. The dismiss action supplies the other button's title.
  auto n = QNNotification::notificationOfType(
      3, "n", "Title", "Message", Value::dictionary({{"k", "v"}}), log.action("close", "Close"),
      log.action("body"),
      {log.action("first", "First"), log.action("second", "Second"), log.action("third", "Third")});
  manager->addNotification(n);
  auto notice = delivered("n");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->presented);  // also while the application is in front
  EXPECT_EQ(notice->title, "Title");
  EXPECT_EQ(notice->informativeText, "Message");
  EXPECT_EQ(notice->otherButtonTitle, "Close");
  EXPECT_TRUE(notice->hasActionButton);
  EXPECT_EQ(notice->actionButtonTitle, "First");
  EXPECT_EQ(notice->additionalActions, (std::vector<platform::UserNotificationAction>{
                                           {"second", "Second"}, {"third", "Third"}}));
  // A click on the body or the action button names no action, so the notice carries those
  // identifiers beside the nested original user info. Additional actions bring their own
  // identifier and need no entry. Absent parts leave no key, which is why "none" below ends up
  // with an empty dictionary.
  EXPECT_EQ(notice->userInfo, Value::dictionary({{"userInfo", Value::dictionary({{"k", "v"}})},
                                                 {"dismissActionID", "close"},
                                                 {"contentsActionID", "body"},
                                                 {"primaryActionID", "first"}}));

  manager->addNotification(note("one", "One", {log.action("only", "Only")}));
  EXPECT_TRUE(delivered("one")->hasActionButton);
  EXPECT_TRUE(delivered("one")->additionalActions.empty());
  manager->addNotification(note("none", "None"));
  EXPECT_FALSE(delivered("none")->hasActionButton);
  EXPECT_EQ(delivered("none")->userInfo, Value(platform::Dictionary{}));
}

TEST_F(QNUserNotificationInterfaceTest, ReplacementAndDismissalFollowOnTheCentre) {
  manager->addNotification(note("a", "A1"));
  manager->addNotification(note("b", "B"));
  manager->addNotification(note("a", "A2"));
  ASSERT_EQ(center->deliveredNotifications().size(), 2u);
  EXPECT_EQ(delivered("a")->title, "A2");
  manager->dismissNotification(manager->notificationWithIdentifier("a"), nullptr);
  EXPECT_EQ(delivered("a"), nullptr);
  // A dismissal clears the interface's own record as well as the centre.
  EXPECT_EQ(userInterface->deliveredNotificationForIdentifier("a"), nullptr);
  EXPECT_TRUE(delivered("b"));
}

TEST_F(QNUserNotificationInterfaceTest, ActivationRunsTheChosenActionWithTheStoredUserInfo) {
  struct Case {
    UserNotificationActivationType type;
    std::optional<std::string> further;
    std::vector<std::string> calls;
    bool dismissed;
  };
  // The contents action answers only when registered (the manager's rule).
  const std::vector<Case> cases = {
      {UserNotificationActivationType::ContentsClicked, std::nullopt, {}, true},
      {UserNotificationActivationType::ActionButtonClicked, std::nullopt, {"n/first"}, true},
      {UserNotificationActivationType::AdditionalActionClicked, "third", {"n/third"}, true},
      {UserNotificationActivationType::Replied, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Empties the log in place, so its address, which the actions capture, stays the same.
    log = {};
    manager->addNotification(QNNotification::notificationOfType(
        0, "n", "T", "M", Value::dictionary({{"k", 1}}), log.action("close"), log.action("body"),
        {log.action("first"), log.action("second"), log.action("third")}));
    ASSERT_TRUE(center->activateForTesting("n", c.type, c.further));
    EXPECT_EQ(log.calls, c.calls);
    if (!c.calls.empty()) {
      EXPECT_EQ(log.userInfos, (std::vector<Value>{Value::dictionary({{"k", 1}})}));
    }
    if (c.dismissed) {
      EXPECT_EQ(delivered("n"), nullptr);
      EXPECT_TRUE(manager->notifications().empty());
    } else {
      // A reply runs no action and leaves the notice standing. Being the last case, it leaves
      // nothing behind for a later round.
      EXPECT_TRUE(delivered("n"));
    }
  }
}

TEST_F(QNUserNotificationInterfaceTest, AnswerAfterTheNotificationIsGoneFindsTheRegisteredAction) {
  // The notice outlives the notification object (a later launch would only
  // have the notice): the registered action and the notice's user info answer.
  manager->addNotification(QNNotification::notificationOfType(
      0, "n", "T", "M", Value::dictionary({{"k", 2}}), nullptr, log.action("body"), {}));
  auto fresh = QNNotificationManager::init();
  // The interface now reports to the fresh manager, which has never held "n". That manager
  // therefore builds a notification from the notice's identifier and user info, hence {"k": 2},
  // and finds "body" among its registered actions.
  fresh->addInterface(userInterface);
  fresh->registerAction(log.action("body"), std::nullopt);
  log.calls.clear();
  ASSERT_TRUE(center->activateForTesting("n", UserNotificationActivationType::ContentsClicked));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"n/body"}));
  EXPECT_EQ(log.userInfos.back(), Value::dictionary({{"k", 2}}));
}

TEST_F(QNUserNotificationInterfaceTest, SelectorChoosesWhatThisInterfaceShows) {
  auto picky =
      QNNotificationManagerInterfaceUserNotification::userNotificationInterfaceWithSelector(
          [](const std::shared_ptr<QNNotification>& n) { return n->type == 1; });
  // A separate manager keeps the fixture's unfiltered interface out of this test; it delivers to
  // the same centre and would have shown "skipped" too.
  auto own = QNNotificationManager::init();
  own->addInterface(picky);
  auto skipped = note("skipped", "S");
  auto shown = note("shown", "S");
  shown->type = 1;
  own->addNotification(skipped);
  own->addNotification(shown);
  EXPECT_EQ(delivered("skipped"), nullptr);
  EXPECT_TRUE(delivered("shown"));
}

TEST_F(QNUserNotificationInterfaceTest, TerminationRemovesNoticesAndReleaseLetsGoOfTheCentre) {
  manager->addNotification(note("a", "A"));
  // Termination takes the notices down but leaves the interface's record of "a" in place, unlike a
  // dismissal.
  platform::NotificationCenter::defaultCenter().post(
      platform::kApplicationWillTerminateNotification);
  EXPECT_TRUE(center->deliveredNotifications().empty());
  EXPECT_TRUE(userInterface->deliveredNotificationForIdentifier("a"));  // still known

  manager->addNotification(note("b", "B"));
  EXPECT_EQ(center->delegate(), userInterface);
  manager->removeInterface(userInterface, std::nullopt);
  // With the interface removed from the manager, this drops the fixture's own pointer, so that the
  // test no longer keeps it alive when the delegate is checked. Neither step dismisses anything:
  // "a" and "b" are the two notifications counted at the end.
  userInterface.reset();
  EXPECT_TRUE(center->deliveredNotifications().empty());
  EXPECT_EQ(center->delegate(), nullptr);
  // No manager to report to: an activation changes nothing.
  auto stray = std::make_shared<platform::UserNotification>();
  stray->identifier = "b";
  center->deliverNotification(stray);
  EXPECT_TRUE(center->activateForTesting("b", UserNotificationActivationType::ContentsClicked));
  EXPECT_EQ(manager->notifications().size(), 2u);
}

}  // namespace
}  // namespace qn_notification_manager_test
