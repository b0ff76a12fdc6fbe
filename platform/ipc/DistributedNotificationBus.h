// Distributed notifications between processes, on the D-Bus session bus
// (sd-bus): every post of the default centre also goes out as a signal on
// the bus, and what other processes post reaches this process's observers as
// their own posts do (platform/runtime/DistributedNotificationCenter.h).
//
// The sender's pid comes from the bus daemon (the connection's credentials),
// never from the message; posts of another user's connection are dropped.
// The bus is served by one thread of its own; a post never waits for it.
// Without a bus the centre stays inside this process.
#pragma once

#include <string>

#include "platform/core/Error.h"

namespace platform {

class DistributedNotificationBus {
 public:
  // Bounds of what is taken from the bus.
  static constexpr std::size_t kMaximumNameBytes = 1024;
  static constexpr std::size_t kMaximumObjectBytes = 256 * 1024;
  static constexpr std::size_t kMaximumUserInfoBytes = 256 * 1024;

  // Connects the default centre to the user's session bus. When none is
  // reachable it says so in the log (once) and answers false: notifications
  // then stay inside this process.
  static bool connectSessionBus();
  // Connects the default centre to the bus at `address` (a D-Bus address,
  // such as a test's private bus), replacing any earlier connection.
  static bool connect(const std::string& address, Error* error);
  // Back to in-process delivery.
  static void disconnect();
  static bool isConnected();
};

}  // namespace platform
