/*
 * Covers the description of the host's power sources and the run loop source that reports changes
 * to them. The state comes either from values set by the test or from a directory laid out like
 * the Linux power supply tree. A notification source has to be added to a run loop, and its
 * callback runs when that loop is drained, not when the state changes.
 */
#include "platform/host/PowerSources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

std::string stateOf(const Value& description) {
  return description["Power Source State"].asString();
}

TEST(PowerSourcesTest, DefaultIsAPortableOnMains) {
  auto descriptions = PowerSources::copyPowerSourceDescriptions();
  ASSERT_TRUE(descriptions);
  ASSERT_EQ(descriptions->size(), 1u);
  EXPECT_EQ((*descriptions)[0]["Transport Type"].asString(), "Internal");
  EXPECT_EQ(stateOf((*descriptions)[0]), "AC Power");
}

TEST(PowerSourcesTest, EveryHostEventSignalsTheSourcesOnTheirRunLoop) {
  int calls = 0;
  auto source = PowerSources::createNotificationRunLoopSource([&] { ++calls; });
  ASSERT_TRUE(source);
  RunLoop::main().addSource(source, kRunLoopCommonModes);
  PowerSources::setInternalBatteryState("Battery Power");
  EXPECT_EQ(calls, 0);
  testing::drainMainQueue();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stateOf(PowerSources::copyPowerSourceDescriptions()->at(0)), "Battery Power");
  // An event calls back even though no state changed, so listeners must read the descriptions
  // again to learn whether anything is new.
  PowerSources::postPowerSourceEvent();
  testing::drainMainQueue();
  EXPECT_EQ(calls, 2);
  PowerSources::setInternalBatteryState(std::nullopt);
  testing::drainMainQueue();
  // Without a battery the list is present but empty. That differs from unavailable information,
  // where there is no list at all.
  EXPECT_TRUE(PowerSources::copyPowerSourceDescriptions()->empty());
  // The callback refers to a local counter, so the source is shut down before the counter goes out
  // of scope.
  source->invalidate();
}

TEST(PowerSourcesTest, FailuresAreSettable) {
  PowerSources::setInformationAvailable(false);
  PowerSources::setNotificationsAvailable(false);
  EXPECT_FALSE(PowerSources::copyPowerSourceDescriptions());
  EXPECT_FALSE(PowerSources::createNotificationRunLoopSource([] {}));
}

TEST(PowerSourcesTest, ReadsTheSystemsSupplies) {
  const auto root = testing::currentStateRoot() / "power_supply";
  auto write = [&](const std::string& supply, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(root / supply);
    std::ofstream(root / supply / file) << text << "\n";
  };
  write("AC", "type", "Mains");
  write("AC", "online", "0");
  write("BAT0", "type", "Battery");
  write("BAT0", "capacity", "42");
  write("BAT0", "status", "Discharging");
  PowerSources::setSystemPowerSupplyRoot(root);
  auto descriptions = PowerSources::copyPowerSourceDescriptions();
  ASSERT_TRUE(descriptions);
  // The mains supply only affects the battery's state and gets no description of its own, so two
  // supplies give one entry.
  ASSERT_EQ(descriptions->size(), 1u);
  EXPECT_EQ(stateOf((*descriptions)[0]), "Battery Power");
  EXPECT_EQ((*descriptions)[0]["Current Capacity"].integerValue(), 42);
  // The directory is read again on each copy. The battery's status file still says Discharging,
  // yet the answer becomes AC Power, so the mains supply's online file decides.
  write("AC", "online", "1");
  EXPECT_EQ(stateOf(PowerSources::copyPowerSourceDescriptions()->at(0)), "AC Power");
}

}  // namespace
}  // namespace platform
