/*
 * Checks how lock and screen saver events reach the detector's flags. Events come from the
 * simulated user session or as bare notification names, wait on the main queue, and change a flag
 * once that queue is drained. A test therefore posts, drains and then reads; reading earlier shows
 * the old value. The notification center is shared, so its suspension and observer count do not
 * belong to one detector.
 */
#include "QNKit/system/QNScreenSaverDetector.h"

#include <gtest/gtest.h>

#include <tuple>

#include "QNKit/system/QNApplicationCore.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/UserSession.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using platform::Value;
using platform::testing::drainMainQueue;
using qnkit_testing::KeyValueLog;

void post(const std::string& name) {
  platform::DistributedNotificationCenter::defaultCenter().post(name);
}

TEST(QNScreenSaverDetectorTest, HostLockAndScreenSaverReachTheFlags) {
  auto detector = QNScreenSaverDetector::init();
  EXPECT_FALSE(detector->screenLocked());
  EXPECT_FALSE(detector->screenSaverActive());
  platform::UserSession::setScreenLocked(true);
  platform::UserSession::setScreenSaverRunning(true);
  EXPECT_FALSE(detector->screenLocked());  // delivered on the run loop, not inside the post
  drainMainQueue();
  EXPECT_TRUE(detector->screenLocked());
  EXPECT_TRUE(detector->screenSaverActive());
  platform::UserSession::setScreenSaverRunning(false);
  platform::UserSession::setScreenLocked(false);
  drainMainQueue();
  EXPECT_FALSE(detector->screenLocked());
  EXPECT_FALSE(detector->screenSaverActive());
}

TEST(QNScreenSaverDetectorTest, EachNotificationSetsItsFlag) {
  using Getter = bool (QNScreenSaverDetector::*)() const;
  // Rows come in pairs on one detector, set and then clear, so their order matters: a clearing row
  // expects false right after its partner made the flag true, and a detector that ignored the
  // second name would fail it.
  const std::tuple<const char*, Getter, bool> cases[] = {
      {"com.apple.screenIsLocked", &QNScreenSaverDetector::screenLocked, true},
      {"com.apple.screenIsUnlocked", &QNScreenSaverDetector::screenLocked, false},
      {"com.apple.screensaver.didstart", &QNScreenSaverDetector::screenSaverActive, true},
      {"com.apple.screensaver.didstop", &QNScreenSaverDetector::screenSaverActive, false},
      {"com.apple.screenLockUIIsShown", &QNScreenSaverDetector::screenLockUIIsShown, true},
      {"com.apple.screenLockUIIsHidden", &QNScreenSaverDetector::screenLockUIIsShown, false},
      {"com.apple.shieldWindowRaised", &QNScreenSaverDetector::screenShieldWindowRaised, true},
      {"com.apple.shieldWindowLowered", &QNScreenSaverDetector::screenShieldWindowRaised, false},
  };
  auto detector = QNScreenSaverDetector::init();
  for (const auto& [name, getter, expected] : cases) {
    post(name);
    drainMainQueue();
    EXPECT_EQ(((*detector).*getter)(), expected) << name;
  }
}

TEST(QNScreenSaverDetectorTest, RepeatedLocksTellObserversEachTimeEvenWhileSuspended) {
  auto detector = QNScreenSaverDetector::init();
  // The log is attached before the posts. Both posts are queued ahead of a single drain, so two
  // logged values mean that neither merging nor an unchanged flag held back the second one.
  KeyValueLog log(detector, "screenLocked");
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  center.setSuspended(true);  // the application is in the background
  post("com.apple.screenIsLocked");
  post("com.apple.screenIsLocked");
  drainMainQueue();
  // Lifted after the drain, so both deliveries took place under suspension.
  center.setSuspended(false);
  EXPECT_EQ(log.values, (std::vector<Value>{true, true}));
}

TEST(QNScreenSaverDetectorTest, StartsActiveWhenTheScreenSaverEngineIsInFront) {
  platform::ApplicationDescription engine;
  engine.bundleIdentifier = "com.apple.ScreenSaver.Engine";
  engine.name = "ScreenSaverEngine";
  platform::ProcessWorld::launchApplication(engine);
  drainMainQueue();
  ASSERT_EQ(QNApplicationCore::sharedCore()->frontApplicationBundleIdentifier(),
            Value("com.apple.ScreenSaver.Engine"));
  platform::UserSession::setScreenLocked(true);  // announced before the detector exists
  drainMainQueue();
  // The saver flag is seeded from the front application at creation. The lock flag is not seeded
  // from the host: the lock was announced and drained earlier, so the flag still reads false.
  auto detector = QNScreenSaverDetector::init();
  EXPECT_TRUE(detector->screenSaverActive());
  EXPECT_FALSE(detector->screenLocked());
}

TEST(QNScreenSaverDetectorTest, AGoneDetectorIsNoLongerRegistered) {
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  const auto before = center.observerCount();
  auto detector = QNScreenSaverDetector::init();
  // Eight matches the eight names in the table above. Comparing with the earlier count allows for
  // other observers on the shared center.
  EXPECT_EQ(center.observerCount(), before + 8);
  post("com.apple.screenIsLocked");
  detector.reset();
  EXPECT_EQ(center.observerCount(), before);
  drainMainQueue();  // the delivery already queued finds nobody
}

}  // namespace
