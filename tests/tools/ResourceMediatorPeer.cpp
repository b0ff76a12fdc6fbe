// The other process of the resource-mediation tests across processes.
//   ResourceMediatorPeer <bus address> <resource identifier> <pressure>
// Runs one mediator of the resource with the given pressure, wanting
// nothing, whose owner opens and releases the device at once. It posts
// "org.tarnwell.test.ready" once active, and "org.tarnwell.test.mediator.actual"
// with the new level as decimal text whenever its actual access changes.
// "org.tarnwell.test.mediator.want" with a level as decimal text sets its
// preferred access; a "org.tarnwell.test.ping" whose object is "quit" ends
// it. It relays notifications on request (tests/tools/PeerRelay.h). Exit
// status 2 without a bus or with bad arguments.
#include <cstdlib>
#include <memory>
#include <string>

#include "QNKit/system/QNResourceMediator.h"
#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "tests/tools/PeerRelay.h"

namespace {

class Owner : public QNResourceMediatorDelegate {
 public:
  void resourceMediatorActualAccessChanged(QNResourceMediator&, std::uint64_t access) override {
    platform::DistributedNotificationCenter::defaultCenter().post(
        "org.tarnwell.test.mediator.actual", std::to_string(access), platform::Value(), true);
  }
  void resourceMediatorSetApplicationAccessForResource(QNResourceMediator&, std::uint64_t,
                                                       const std::shared_ptr<QNResourceUser>&,
                                                       AccessCompletion completion) override {
    completion(kQNResourceAccessResultGranted);
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::initialize();
  if (argc < 4) return 2;
  platform::Error error;
  if (!platform::DistributedNotificationBus::connect(argv[1], &error)) return 2;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  auto owner = std::make_shared<Owner>();
  auto mediator = QNResourceMediator::initMediatorForResourceWithIdentifier(argv[2], owner);
  mediator->setAccessPressure(std::strtoull(argv[3], nullptr, 10));
  center.addObserver(
      "org.tarnwell.test.ping", std::nullopt,
      [](const platform::DistributedNotification& n) {
        if (n.object == "quit") platform::RunLoop::main().stop();
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately);
  center.addObserver(
      "org.tarnwell.test.mediator.want", std::nullopt,
      [&mediator](const platform::DistributedNotification& n) {
        if (n.object) mediator->setPreferredAccess(std::strtoull(n.object->c_str(), nullptr, 10));
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately);
  platform::testing::observeRelayRequests(center);
  mediator->setActive(true);
  center.post("org.tarnwell.test.ready", std::nullopt, platform::Value(), true);
  // Keeps the loop waiting for the bus's deliveries.
  auto idle = platform::RunLoopSource::create([] {});
  platform::RunLoop::main().addSource(idle, platform::kRunLoopDefaultMode);
  platform::RunLoop::main().run();
  mediator->setActive(false);
  platform::DistributedNotificationBus::disconnect();
  return 0;
}
