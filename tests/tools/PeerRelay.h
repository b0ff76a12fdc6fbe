// The relay of the peer programs of the tests across processes:
// "org.tarnwell.test.relay" with the user info {"name", "object"} makes the
// peer post that notification (delivered immediately), whatever it says, so
// a test can make another process speak, also in a name not its own.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/DistributedNotificationCenter.h"

namespace platform::testing {

inline void observeRelayRequests(DistributedNotificationCenter& center) {
  center.addObserver(
      "org.tarnwell.test.relay", std::nullopt,
      [&center](const DistributedNotification& n) {
        const Value name = n.userInfo["name"];
        const Value object = n.userInfo["object"];
        if (!name.isString()) return;
        center.post(
            name.asString(),
            object.isString() ? std::optional<std::string>(object.asString()) : std::nullopt,
            Value(), true);
      },
      NotificationSuspensionBehavior::DeliverImmediately);
}

}  // namespace platform::testing
