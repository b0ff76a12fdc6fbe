// The other process of the distributed-notification tests.
//   DistributedNotificationPeer <bus address>
// Connects to the bus, posts "org.tarnwell.test.ready", and answers every
// "org.tarnwell.test.ping" with "org.tarnwell.test.pong" whose object is the
// ping's object, "|" and the pid the ping came from as this process learnt
// it. A ping whose object is "quit" ends it. It relays notifications on
// request (tests/tools/PeerRelay.h). Exit status 2 without a bus.
#include <string>

#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "tests/tools/PeerRelay.h"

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
  platform::testing::observeRelayRequests(center);
  center.post("org.tarnwell.test.ready", std::nullopt, platform::Value(), true);
  // Keeps the loop waiting for the bus's deliveries.
  auto idle = platform::RunLoopSource::create([] {});
  platform::RunLoop::main().addSource(idle, platform::kRunLoopDefaultMode);
  platform::RunLoop::main().run();
  platform::DistributedNotificationBus::disconnect();
  return 0;
}
