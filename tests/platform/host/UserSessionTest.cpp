/*
 * Checks the simulated login session: whether it is on the console, whether the screen is locked
 * and whether the screen saver runs. Each setter that changes something posts a distributed
 * notification, which the fixture's observer adds to a list. The list may be read only after the
 * main queue has been drained.
 */
#include "platform/host/UserSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

class UserSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = DistributedNotificationCenter::defaultCenter().addObserver(
        "", std::nullopt, [this](const DistributedNotification& n) {
          // An entry is the name alone, or name/object when the notification carries an object.
          heard.push_back(n.name + (n.object ? "/" + *n.object : ""));
        });
  }
  void TearDown() override {
    // The observer captures the fixture, so it has to be removed before the fixture is destroyed.
    DistributedNotificationCenter::defaultCenter().removeObserver(token_);
  }

  std::vector<std::string> heard;
  DistributedNotificationCenter::ObserverToken token_ = 0;
};

TEST_F(UserSessionTest, EachChangeIsAnnouncedOnceUnderTheSystemsName) {
  const std::string uid = UserSession::userIDText();
  UserSession::setOnConsole(false);
  UserSession::setOnConsole(false);  // no switch, nothing to announce
  UserSession::setOnConsole(true);
  UserSession::setScreenLocked(true);
  UserSession::setScreenLocked(false);
  UserSession::setScreenSaverRunning(true);
  UserSession::setScreenSaverRunning(false);
  testing::drainMainQueue();
  // Seven calls give six entries, as the repeated one changed nothing. Only the two console
  // notices carry the user ID as their object.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "com.apple.sessionDidMoveOffConsole/" + uid,
                       "com.apple.sessionDidMoveOnConsole/" + uid, "com.apple.screenIsLocked",
                       "com.apple.screenIsUnlocked", "com.apple.screensaver.didstart",
                       "com.apple.screensaver.didstop"}));
}

TEST_F(UserSessionTest, SessionDictionaryFollowsTheConsole) {
  auto dictionary = UserSession::copyCurrentSessionDictionary();
  ASSERT_TRUE(dictionary);
  EXPECT_TRUE(Value(*dictionary)["kCGSSessionOnConsoleKey"].boolValue());
  EXPECT_EQ(Value(*dictionary)["kCGSSessionUserIDKey"].integerValue(), UserSession::userID());
  UserSession::setOnConsole(false);
  EXPECT_FALSE(
      Value(*UserSession::copyCurrentSessionDictionary())["kCGSSessionOnConsoleKey"].boolValue());
  // Now there is no dictionary at all, unlike above, where it exists and says the session is off
  // the console.
  UserSession::setHasSessionDictionary(false);
  EXPECT_FALSE(UserSession::copyCurrentSessionDictionary());
}

TEST_F(UserSessionTest, ResetBringsBackTheDefaultsSilently) {
  UserSession::setOnConsole(false);
  UserSession::setScreenLocked(true);
  UserSession::setScreenSaverRunning(true);
  // Lets the announcements of the three changes arrive before the list is cleared. Otherwise they
  // would turn up in the second drain and look as if the reset had sent them.
  testing::drainMainQueue();
  heard.clear();
  UserSession::resetForTesting();
  testing::drainMainQueue();
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(UserSession::isOnConsole());
  EXPECT_FALSE(UserSession::isScreenLocked());
  EXPECT_FALSE(UserSession::isScreenSaverRunning());
}

}  // namespace
}  // namespace platform
