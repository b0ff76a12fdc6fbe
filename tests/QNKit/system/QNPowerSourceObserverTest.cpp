/*
 * Runs the power source observer against simulated power sources and collects the user info of its
 * change notifications. A test alters the simulated state, drains the main queue so that the
 * observer handles the event, then compares the reported state with what was posted. The
 * observer's event source joins the main run loop through that queue, so before the first drain no
 * change is followed.
 */
#include "QNKit/system/QNPowerSourceObserver.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/PowerSources.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using platform::PowerSources;
using platform::Value;
using platform::testing::drainMainQueue;
using qnkit_testing::KeyValueLog;

class QNPowerSourceObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Subscribed before a test creates its observer, because init already posts a first change,
    // with "new" but no "old". TearDown must give the token back: the callback writes into this
    // fixture, and the default centre outlives it.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        kQNPowerSourceObserverChangeNotification, nullptr,
        [this](const platform::Notification& n) { changes.push_back(n.userInfo); });
  }
  void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

  std::vector<Value> changes;
  platform::NotificationCenter::ObserverToken token_ = 0;
};

TEST_F(QNPowerSourceObserverTest, PullingThePlugPostsOneChangeWithNewAndOld) {
  auto observer = QNPowerSourceObserver::init();
  EXPECT_EQ(observer->currentPowerSource(), "AC Power");
  EXPECT_EQ(changes, (std::vector<Value>{Value::dictionary({{"new", "AC Power"}})}));
  drainMainQueue();  // the source joins the main run loop
  KeyValueLog info(observer, "currentPowerSourceInfo");
  KeyValueLog state(observer, "currentPowerSource");
  changes.clear();
  PowerSources::setInternalBatteryState("Battery Power");
  drainMainQueue();
  EXPECT_EQ(observer->currentPowerSource(), "Battery Power");
  EXPECT_EQ(
      changes,
      (std::vector<Value>{Value::dictionary({{"new", "Battery Power"}, {"old", "AC Power"}})}));
  PowerSources::postPowerSourceEvent();  // same state: no change, but the description is replaced
  drainMainQueue();
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(info.values.size(), 2u);
  EXPECT_EQ(state.values, (std::vector<Value>{"Battery Power"}));
}

TEST_F(QNPowerSourceObserverTest, DesktopMachineIsOnMainsUntilABatteryShowsUp) {
  PowerSources::setInternalBatteryState(std::nullopt);
  auto observer = QNPowerSourceObserver::init();
  drainMainQueue();
  EXPECT_EQ(observer->currentPowerSource(), "AC Power");
  EXPECT_TRUE(observer->currentPowerSourceInfo().isNone());
  // Drops the post made by init, so later counts cover later changes alone.
  changes.clear();
  PowerSources::setPowerSources({});
  drainMainQueue();
  EXPECT_TRUE(changes.empty());
  // A non-internal source does not count.
  auto ups = PowerSources::internalBatteryDescription("Battery Power");
  // The battery state matches that of an internal battery; the transport type alone rules this
  // source out.
  ups[Value("Transport Type")] = "USB";
  PowerSources::setPowerSources({Value(ups)});
  drainMainQueue();
  EXPECT_TRUE(changes.empty());
  PowerSources::setInternalBatteryState("Battery Power");
  drainMainQueue();
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(QNPowerSourceObserverTest, AnEventBeforeTheSourceJoinsTheRunLoopWaitsForIt) {
  auto observer = QNPowerSourceObserver::init();
  PowerSources::setInternalBatteryState("Battery Power");
  EXPECT_EQ(observer->currentPowerSource(), "AC Power");
  drainMainQueue();  // the source joins the main run loop, then handles the event
  EXPECT_EQ(observer->currentPowerSource(), "Battery Power");
  // One post from init and one from the early event, which was held until the join and not lost.
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(QNPowerSourceObserverTest, FailuresReadAsMainsWithoutError) {
  // Both are switched off before init, which takes the first reading: the state falls back to
  // mains and the description stays empty.
  PowerSources::setInformationAvailable(false);
  PowerSources::setNotificationsAvailable(false);
  auto observer = QNPowerSourceObserver::init();
  drainMainQueue();
  EXPECT_EQ(observer->currentPowerSource(), "AC Power");
  EXPECT_TRUE(observer->currentPowerSourceInfo().isNone());
  PowerSources::setInformationAvailable(true);
  PowerSources::setInternalBatteryState("Battery Power");
  drainMainQueue();
  EXPECT_EQ(observer->currentPowerSource(), "AC Power");  // nothing to follow changes with
}

}  // namespace
