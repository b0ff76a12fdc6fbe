// The host's records of what reached the system: nothing is kept unless
// recording is on, and a long run keeps at most the newest entries of each.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/core/Recording.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/host/SystemHotKeys.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

constexpr std::int64_t kHostRecordingKeyA = 0;

// A stretch of ordinary use: keystrokes and clicks through the event path
// (and the system's hot-key handler), an application coming to the front,
// Space switches.
void runHostRecordingActivity(int rounds) {
  ApplicationDescription description;
  description.bundleIdentifier = "com.example.Typing";
  description.name = "Typing";
  const RunningApplication typing = ProcessWorld::launchApplication(description);
  description.bundleIdentifier = "com.example.Reading";
  description.name = "Reading";
  const RunningApplication reading = ProcessWorld::launchApplication(description);
  for (int i = 0; i < rounds; ++i) {
    Event key(kEventKeyDown);
    key.setIntegerValueField(kKeyboardEventKeycode, kHostRecordingKeyA);
    EventTap::injectHardwareEvent(key);
    EventTap::injectHardwareEvent(Event(kEventLeftMouseDown));
    ProcessWorld::setFrontProcess(typing.processSerialNumber);
    ProcessWorld::setFrontProcess(reading.processSerialNumber);
    Spaces::switchToNextSpace();
    Spaces::switchToPreviousSpace();
  }
  testing::drainMainQueue();
}

TEST(HostRecording, IsOffInTheProductAndKeepsNothing) {
  Recording::setOnForTesting(false);
  runHostRecordingActivity(200);
  EXPECT_EQ(Recording::retainedEntryCountForTesting(), 0u);
  EXPECT_TRUE(EventTap::deliveredEventsForTesting().empty());
  EXPECT_TRUE(SystemHotKeys::recordsForTesting().empty());
  EXPECT_TRUE(ProcessWorld::actionsForTesting().empty());
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

TEST(HostRecording, KeepsMemoryFlatOverALongRun) {
  constexpr std::size_t kCapacity = 50;
  Recording::setCapacityForTesting(kCapacity);
  runHostRecordingActivity(100);
  const std::size_t afterWarmUp = Recording::retainedEntryCountForTesting();
  EXPECT_EQ(EventTap::deliveredEventsForTesting().size(), kCapacity);
  EXPECT_EQ(Spaces::recordedSwitchesForTesting().size(), kCapacity);
  EXPECT_EQ(SystemHotKeys::recordsForTesting().size(), kCapacity);
  EXPECT_EQ(ProcessWorld::actionsForTesting().size(), kCapacity);

  runHostRecordingActivity(500);
  EXPECT_EQ(Recording::retainedEntryCountForTesting(), afterWarmUp);
  // The newest entries are the ones kept.
  const auto switches = Spaces::recordedSwitchesForTesting();
  EXPECT_EQ(switches.back().toSpaceID, Spaces::currentSpace().spaceID);
  EXPECT_EQ(EventTap::deliveredEventsForTesting().back().event.type(), kEventLeftMouseDown);

  EventTap::clearDeliveredEventsForTesting();
  EXPECT_EQ(Recording::retainedEntryCountForTesting(), afterWarmUp - kCapacity);
}

}  // namespace
}  // namespace platform
