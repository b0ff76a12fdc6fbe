// The simulated desktop the engine's tests run on: the application bundle with
// its resources, the system's standard applications (Dock, Finder and
// Notification Center running, System Preferences and the launchers
// installed), scripts reaching the process world, and an engine whose actions
// run on the main operation queue, so that the test thread runs them in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/Tarnwell.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"

namespace tarnwell::testing {

// A pointer movement arriving at `at` (global coordinates) with its deltas;
// from a trackpad when asked (field 88).
platform::Event mouseMovedEvent(platform::Point at, std::int64_t dx, std::int64_t dy = 0,
                                bool trackpad = false);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new engine (actions on the main operation queue); the fixture keeps it.
  std::shared_ptr<Tarnwell> makeEngine();

  // A notched wheel tick of `lines` lines sideways (positive: right) and
  // vertically, with the point deltas the system derives from them.
  static platform::Event wheelEvent(std::int64_t horizontalLines, std::int64_t verticalLines = 0);
  // Injects a hardware event and runs the main run loop (the tap callbacks).
  static void inject(const platform::Event& event);

  // The engine's count for ("app.actions", responder, action identifier).
  static std::int64_t actionCount(const std::string& responder, const std::string& action);

  // What came out at the end of the event path to the applications, or to
  // the system (the hot keys it took).
  static std::vector<platform::Event> eventsDeliveredTo(
      platform::DeliveredEvent::Receiver receiver);
  static std::vector<platform::Event> eventsDeliveredToApplications() {
    return eventsDeliveredTo(platform::DeliveredEvent::Receiver::Application);
  }
  static std::vector<platform::Event> eventsDeliveredToSystem() {
    return eventsDeliveredTo(platform::DeliveredEvent::Receiver::System);
  }

  // The "AppleSymbolicHotKeys" entry for a symbolic id.
  static void setSymbolicHotKey(const std::string& symbolicHotKey, std::optional<bool> enabled,
                                std::optional<std::vector<std::int64_t>> parameters = std::nullopt);

  std::shared_ptr<Tarnwell> engine;
};

}  // namespace tarnwell::testing
