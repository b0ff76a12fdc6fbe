// The other process of the distributed-notification tests.
//   DistributedNotificationPeer <bus address>
// Connects to the bus, posts "org.tarnwell.test.ready", and answers every
// "org.tarnwell.test.ping" with "org.tarnwell.test.pong" whose object is the
// ping's object, "|" and the pid the ping came from as this process learnt
// it. A ping whose object is "quit" ends it. "org.tarnwell.test.relay" with
// the user info {"name", "object"} makes it post that notification (delivered
// immediately), whatever it says. Exit status 2 without a bus.
#include <string>

#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

int main(int argc, char** argv) {
  platform::initialize();
  if (argc < 2) return 2;
  platform::Error error;
  if (!platform::DistributedNotificationBus::connect(argv[1], &error)) return 2;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  center.addObserver(
      "org.tarnwell.test.ping", std::nullopt,
      [&center](const platform::DistributedNotification& n) {
        const std::string object = n.object.value_or("");
        if (object == "quit") {
          platform::RunLoop::main().stop();
          return;
        }
        center.post("org.tarnwell.test.pong",
                    object + "|" + std::to_string(n.senderProcessIdentifier), n.userInfo, false);
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately);
  center.addObserver(
      "org.tarnwell.test.relay", std::nullopt,
      [&center](const platform::DistributedNotification& n) {
        const platform::Value name = n.userInfo["name"];
        const platform::Value object = n.userInfo["object"];
        if (!name.isString()) return;
        center.post(
            name.asString(),
            object.isString() ? std::optional<std::string>(object.asString()) : std::nullopt,
            platform::Value(), true);
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately);
  center.post("org.tarnwell.test.ready", std::nullopt, platform::Value(), true);
  // Keeps the loop waiting for the bus's deliveries.
  auto idle = platform::RunLoopSource::create([] {});
  platform::RunLoop::main().addSource(idle, platform::kRunLoopDefaultMode);
  platform::RunLoop::main().run();
  platform::DistributedNotificationBus::disconnect();
  return 0;
}
