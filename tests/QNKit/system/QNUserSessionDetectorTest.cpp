/*
 * Checks how a session detector follows the user on and off the console. Changes arrive by
 * notification once the main queue is drained, or by an explicit poll that reads the host at once.
 * A key-value log on the detector shows when the property was set, even to the value it already
 * had.
 */
#include "QNKit/system/QNUserSessionDetector.h"

#include <gtest/gtest.h>

#include "platform/host/UserSession.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using platform::UserSession;
using platform::Value;
using platform::testing::drainMainQueue;
using qnkit_testing::KeyValueLog;

TEST(QNUserSessionDetectorTest, FollowsTheSessionOffAndOnTheConsole) {
  auto detector = QNUserSessionDetector::init();
  EXPECT_TRUE(detector->isActiveUserSession());
  KeyValueLog log(detector, "isActiveUserSession");
  UserSession::setOnConsole(false);
  drainMainQueue();
  EXPECT_FALSE(detector->isActiveUserSession());
  UserSession::setOnConsole(true);
  drainMainQueue();
  EXPECT_TRUE(detector->isActiveUserSession());
  EXPECT_EQ(log.values, (std::vector<Value>{false, true}));
}

TEST(QNUserSessionDetectorTest, MadeWhileSwitchedAwayItReportsNoAndSetsNothing) {
  UserSession::setOnConsole(false);
  // Drains the switch before the detector exists, so its false comes from reading the session at
  // creation, not from a late notification.
  drainMainQueue();
  auto detector = QNUserSessionDetector::init();
  EXPECT_FALSE(detector->isActiveUserSession());
  KeyValueLog log(detector, "isActiveUserSession");
  EXPECT_FALSE(detector->pollIsActiveUserSession());
  EXPECT_TRUE(log.values.empty());  // equal to the property: the setter is not called
  // Without a session dictionary the poll also answers no, which equals the property, so nothing
  // is logged.
  UserSession::setHasSessionDictionary(false);
  EXPECT_FALSE(detector->pollIsActiveUserSession());
  EXPECT_TRUE(log.values.empty());
}

TEST(QNUserSessionDetectorTest, EveryNotificationOfThisUserTellsObserversOthersAreIgnored) {
  auto detector = QNUserSessionDetector::init();
  KeyValueLog log(detector, "isActiveUserSession");
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  // The notification's object carries a user ID as text. Another ID, or none as in the second
  // post, leaves the property alone.
  const std::string otherUser = std::to_string(UserSession::userID() + 1);
  center.post("com.apple.sessionDidMoveOffConsole", otherUser);
  center.post("com.apple.sessionDidMoveOffConsole");
  drainMainQueue();
  EXPECT_TRUE(log.values.empty());
  center.post("com.apple.sessionDidMoveOnConsole", UserSession::userIDText());
  center.post("com.apple.sessionDidMoveOnConsole", UserSession::userIDText());
  drainMainQueue();
  // The property was already true, yet two sets are logged: the notification path has no equality
  // check like the poll's.
  EXPECT_EQ(log.values, (std::vector<Value>{true, true}));
}

}  // namespace
