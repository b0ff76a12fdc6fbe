/*
 * Checks which processes the IO resource mediator and its HID remote variant file as users,
 * against a device registry that the tests fill themselves. Entries for devices and their user
 * clients go in, the mediator matches them once it is active, and each accepted client is filed
 * under the pid found in its creator string. What the mediator learns arrives through the main
 * queue, so a test pumps that queue before it looks at the outcome. Delegate calls land in a
 * listener whose log grows through the whole test, which is why checks look at the last event. The
 * remote's filters are also called directly, without activation.
 */
#include "QNKit/system/QNIOResourceMediator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/system/QNHIDRemoteMediator.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/system/ResourceUserRecorder.h"

// Named: the tests are compiled in batches with other files.
namespace qn_io_resource_mediator_test {

using platform::DeviceRegistry;
using platform::Value;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

// Sent for opened clients as well as closed ones: the message only prompts the mediator to look
// again, and what it then finds in the registry decides.
constexpr std::uint32_t kWasClosed = 0xE0000110;

class Listener
    : public qn_resource_mediator_testing::ResourceUserRecorder<QNIOResourceMediatorDelegate> {
 public:
  // Pid and name of each client the mediator asked about, in order. An empty list shows that the
  // question was settled before it got here.
  std::vector<std::pair<std::int32_t, std::string>> clients;
  bool resourceMediatorTrackUserClient(QNIOResourceMediator&, const std::shared_ptr<QNIOObject>&,
                                       std::int32_t pid, const std::string& name) override {
    // Accepting each client leaves the decision to the mediator's own checks, so a client that is
    // not filed was refused there.
    clients.emplace_back(pid, name);
    return true;
  }
  void resourceMediatorSetApplicationAccessForResource(QNResourceMediator&, std::uint64_t,
                                                       const std::shared_ptr<QNResourceUser>&,
                                                       AccessCompletion completion) override {
    // Completes with 0 before returning, so no access request is left pending and a single drain
    // is enough afterwards.
    completion(0);
  }
};

class QNIOResourceMediatorTest : public ::testing::Test {
 protected:
  // The mediator is asked for clients of class IOUserClient while the entries are
  // IOHIDLibUserClient. The parent class named here is what lets one match the other.
  void SetUp() override {
    DeviceRegistry::registerClass("TestRemoteDevice", "IOHIDDevice");
    DeviceRegistry::registerClass("IOHIDLibUserClient", "IOUserClient");
  }

  // A device of the class the mediators below match.
  static platform::RegistryEntryID addDevice(platform::Dictionary properties = {}) {
    // Parent 0 puts the device at the top of the registry; addClient passes the device's own id
    // instead, so its entry hangs below the device.
    return DeviceRegistry::addEntry(0, {"TestRemoteDevice", "", "", std::move(properties)});
  }
  // The process need not exist: the mediator knows it only from the creator string, so "pid 4242,
  // Player" stands for process 4242 with the name Player.
  static platform::RegistryEntryID addClient(platform::RegistryEntryID device,
                                             const std::string& creator,
                                             const std::string& className = "IOHIDLibUserClient") {
    platform::Dictionary properties;
    properties["IOUserClientCreator"] = creator;
    return DeviceRegistry::addEntry(device, {className, "", "", std::move(properties)});
  }
  // A client opened or closed: the driver says so, the mediator looks again
  // half a second later.
  static void announceClientChange(platform::RegistryEntryID device) {
    DeviceRegistry::sendMessage(device, kWasClosed, nullptr);
    // Pumps for the whole delay, so the second look has run by the time this returns and callers
    // can assert directly.
    runMainFor(0.5);
  }

  // The mediator comes back inactive. Entries added before setActive(true) are therefore found by
  // its first match, with no message from the driver.
  std::shared_ptr<QNIOResourceMediator> makeMediator() {
    auto m = QNIOResourceMediator::initMediatorForResourceWithDeviceClassName(
        "test.remote", "TestRemoteDevice", "IOUserClient", listener);
    return m;
  }

  // Owned by the fixture, which is built anew for each test, so no events carry over from one test
  // to the next.
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(QNIOResourceMediatorTest, UserClientCreatorsAreParsedStrictly) {
  using R = std::optional<std::pair<std::int32_t, std::string>>;
  struct Case {
    const char* creator;
    R parsed;
  };
  // The pid starts at index 4 and ends at the first ", "; all that follows is the name. In "pid
  // 77, A, B, C" that separator is at index 6, so the name is "A, B, C". In "pidx5, Name" it is at
  // index 5, which leaves the one digit at index 4. In "pi7, 12, X" it is at index 3, too early
  // for a pid, and the later separator is not tried.
  const std::vector<Case> cases = {
      {"pid 1234, Player", R({1234, "Player"})},
      {"pid 77, A, B, C", R({77, "A, B, C"})},  // the name may hold the separator
      {"pid 0, Player", std::nullopt},          // no process
      {"pid -1, x", std::nullopt},              // a group of processes, not one
      {"pid -4242, x", std::nullopt},
      {"pid 4294967297, x", std::nullopt},  // would wrap onto pid 1
      {"pid 12 Player", std::nullopt},      // no separator
      {"pid, x", std::nullopt},             // separator before position 5
      {"pi7, 12, X", std::nullopt},
      {"pidx5, Name", R({5, "Name"})},  // "pid " itself is not compared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creator);
    EXPECT_EQ(QNIOResourceMediator::parseUserClientCreator(c.creator), c.parsed);
  }
}

// A process seen only through its clients: one record, a tracking array of
// both clients, dropped when the last one closes.
TEST_F(QNIOResourceMediatorTest, ClientsAreFiledUnderTheirProcess) {
  const auto device = addDevice();
  const auto first = addClient(device, "pid 4242, Player");
  auto mediator = makeMediator();
  mediator->setActive(true);
  drainMainQueue();
  ASSERT_EQ(mediator->trackedDevices().size(), 1u);
  ASSERT_EQ(mediator->users().size(), 1u);
  // This record is held through the steps below, so the checks on it also show that the mediator
  // updates the same object as clients come and go.
  auto user = mediator->users()[0];
  EXPECT_EQ(user->pid(), 4242);
  EXPECT_FALSE(user->isUsingResourceMediator());
  // A lone client is held as the object itself. A second one turns it into an array, and it stays
  // an array, then of one element, after the first client has gone.
  EXPECT_TRUE(user->trackingObject().isObject());
  EXPECT_EQ(listener->clients,
            (std::vector<std::pair<std::int32_t, std::string>>{{4242, "Player"}}));

  const auto second = addClient(device, "pid 4242, Player");
  // None of these three yields a process: the parser refuses 0 and -1, and the last string has no
  // separator. They arrive in the same round as the valid second client, so one user with two
  // clients shows that they were seen and skipped.
  addClient(device, "pid 0, Nobody");
  addClient(device, "pid -1, x");
  addClient(device, "no creator here");
  announceClientChange(device);
  ASSERT_EQ(mediator->users().size(), 1u);
  EXPECT_EQ(user->trackingObject().count(), 2u);

  DeviceRegistry::removeEntry(first);
  announceClientChange(device);
  ASSERT_EQ(mediator->users().size(), 1u);
  EXPECT_TRUE(user->trackingObject().isArray());
  EXPECT_EQ(user->trackingObject().count(), 1u);
  // Going from two clients to one must not be reported as the process leaving; that event belongs
  // to the last client alone.
  EXPECT_FALSE(listener->events.back() == "disappeared 4242");

  DeviceRegistry::removeEntry(second);
  announceClientChange(device);
  EXPECT_TRUE(mediator->users().empty());
  EXPECT_EQ(listener->events.back(), "disappeared 4242");
  mediator->setActive(false);
}

// A user that speaks the protocol stays when its clients go; a device that
// goes takes its clients with it.
TEST_F(QNIOResourceMediatorTest, TerminatedDevicesLeaveAndTakeTheirClients) {
  const auto device = addDevice();
  addClient(device, "pid 5000, Silent");
  addClient(device, "pid 5001, Speaker");
  auto mediator = makeMediator();
  mediator->setActive(true);
  drainMainQueue();
  ASSERT_EQ(mediator->users().size(), 2u);
  // Handed straight to the handler, so no notification has to be delivered. From here on 5001
  // counts as a user that speaks for itself, while 5000 is still known only through its client.
  mediator->_handleMediatorNotificationWithName(
      QNResourceMediationMessageKind::Status,
      QNResourceMediationProtocol::broadcastStatus(5001, "test.remote", 1, 1, 25, Value()));
  // The clients are not removed one by one and no change is announced. The end of the device
  // reaches the mediator by itself, and a drain is enough without the half-second wait.
  DeviceRegistry::removeEntry(device);
  drainMainQueue();
  EXPECT_TRUE(mediator->trackedDevices().empty());
  ASSERT_EQ(mediator->users().size(), 1u);
  EXPECT_EQ(mediator->users()[0]->pid(), 5001);
  // The user outlives the device but must not keep hold of the client that went with it.
  EXPECT_FALSE(mediator->users()[0]->trackingObject());
  // Deactivated, nothing more arrives; activation matches afresh.
  mediator->setActive(false);
  const auto later = addDevice();
  addClient(later, "pid 6000, Later");
  drainMainQueue();
  EXPECT_TRUE(mediator->trackedDevices().empty());
  mediator->setActive(true);
  drainMainQueue();
  EXPECT_EQ(mediator->trackedDevices().size(), 1u);
  // With false the lookup gives null for an unknown process, so a result here proves that the new
  // match found the client added while the mediator was inactive.
  EXPECT_TRUE(mediator->resourceUserForPID(6000, false));
  mediator->setActive(false);
}

TEST_F(QNIOResourceMediatorTest, TheRemoteTracksReceiversByClassAndCompatibility) {
  struct Case {
    const char* ioClass;  // null: none
    std::optional<Value> compatibilityDevice;
    std::optional<Value> mask;
    bool tracked;
  };
  // A numeric mask is decisive, and its lowest bit gives the answer: 1 and 3 track, 2 does not,
  // and 3 admits even OtherController. Without a numeric mask the class decides, and a
  // compatibility flag of true turns away AppleIRController but not QUENLARKIRController. A device
  // without a class is not tracked.
  const std::vector<Case> cases = {
      {"AppleIRController", std::nullopt, std::nullopt, true},
      {"AppleIRController", Value(false), std::nullopt, true},
      {"AppleIRController", Value(true), std::nullopt, false},
      {"AppleIRController", Value(true), Value(1), true},  // the mask decides
      {"VornhelmIRControllerEmulation", std::nullopt, std::nullopt, true},
      {"QUENLARKIRController", Value(true), std::nullopt, true},
      {"QUENLARKIRController", std::nullopt, Value(2), false},
      {"OtherController", std::nullopt, std::nullopt, false},
      {"OtherController", std::nullopt, Value(3), true},
      {"AppleIRController", std::nullopt, Value("0"), true},  // no number: ignored
      {nullptr, std::nullopt, std::nullopt, false},
  };
  auto remote = QNHIDRemoteMediator::initMediatorWithDelegate(listener);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.ioClass ? c.ioClass : "(none)"));
    platform::Dictionary properties;
    if (c.ioClass) properties["IOClass"] = c.ioClass;
    // A nullopt leaves the property out entirely, so a missing flag and a flag of false are
    // separate cases.
    if (c.compatibilityDevice)
      properties["VornhelmHIDRemoteCompatibilityDevice"] = *c.compatibilityDevice;
    if (c.mask) properties["VornhelmHIDRemoteCompatibilityMask"] = *c.mask;
    const auto entry = addDevice(std::move(properties));
    // Entries from earlier cases stay in the registry under the same class, so the match goes by
    // entry id to get the one just added. The handle is released at the end of each round.
    const platform::DeviceHandle handle =
        DeviceRegistry::matchingService(platform::DeviceMatching::registryEntryIDMatching(entry));
    EXPECT_EQ(remote->trackDevice(std::make_shared<QNIOResourceTrackedDevice>(handle)), c.tracked);
    DeviceRegistry::release(handle);
  }
  // Handle 0 refers to no device, so there are no properties to judge by and the answer must be
  // no.
  EXPECT_FALSE(remote->trackDevice(std::make_shared<QNIOResourceTrackedDevice>(0)));
}

TEST_F(QNIOResourceMediatorTest, TheRemoteTracksHIDClientsOfApplicationsOnly) {
  // These share their parent with IOHIDLibUserClient, so the cases show that descending from
  // IOUserClient is not enough to be tracked.
  DeviceRegistry::registerClass("IOHIDUserClient", "IOUserClient");
  DeviceRegistry::registerClass("IOOtherUserClient", "IOUserClient");
  auto remote = QNHIDRemoteMediator::initMediatorWithDelegate(listener);
  const auto device = addDevice();
  struct Case {
    const char* className;
    const char* process;
    bool tracked;
  };
  // Class and process must both pass. Process names are compared whole: hidd is turned away, but
  // hidd2 is tracked.
  const std::vector<Case> cases = {
      {"IOHIDLibUserClient", "Player", true}, {"IOHIDUserClient", "Player", true},
      {"IOOtherUserClient", "Player", false}, {"IOHIDLibUserClient", "loginwindow", false},
      {"IOHIDLibUserClient", "hidd", false},  {"IOHIDLibUserClient", "hidd2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.className << " " << c.process);
    const auto entry = addClient(device, std::string("pid 9, ") + c.process, c.className);
    const platform::DeviceHandle handle =
        DeviceRegistry::matchingService(platform::DeviceMatching::registryEntryIDMatching(entry));
    EXPECT_EQ(remote->trackUserClient(QNIOObject::withIOObject(handle), 9, c.process), c.tracked);
    DeviceRegistry::release(handle);
  }
  EXPECT_TRUE(listener->clients.empty());  // the listener is not asked
}

// The driver's status: the process it serves with its mode as access; a stop
// drops that process. Such users never stand in the mediator's way.
TEST_F(QNIOResourceMediatorTest, TheDriversStatusReportsItsProcess) {
  auto remote = QNHIDRemoteMediator::initMediatorWithDelegate(listener);
  int pings = 0;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  // Must be in place before setActive, which sends the ping being counted. The address of pings
  // serves as the owner key for removal at the end, needed because the callback refers to a local
  // variable.
  center.addObserver(
      "com.vornhelm.ping", std::nullopt, [&](const platform::DistributedNotification&) { ++pings; },
      platform::NotificationSuspensionBehavior::DeliverImmediately, &pings);
  remote->setActive(true);
  drainMainQueue();
  EXPECT_EQ(pings, 1);
  // Posts and drains in one step, so the remote has handled the status when this returns.
  auto status = [&](std::int64_t pid, std::int64_t mode, const char* action) {
    center.post("com.vornhelm.status", std::nullopt,
                Value::dictionary({{"PID", pid}, {"Mode", mode}, {"Action", action}}), true);
    drainMainQueue();
  };
  // Modes 0 to 2 give access one higher, 3 gives 3 like mode 2, and values outside that range give
  // 0. All cases reuse process 700, so each status has to replace the access set by the one
  // before.
  const std::vector<std::pair<std::int64_t, std::uint64_t>> modes = {{0, 1}, {1, 2}, {2, 3},
                                                                     {3, 3}, {5, 0}, {-1, 0}};
  for (const auto& [mode, access] : modes) {
    SCOPED_TRACE(mode);
    status(700, mode, "start");
    auto user = remote->resourceUserForPID(700, false);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->actualAccess(), access);
    EXPECT_EQ(user->preferredAccess(), access);
    EXPECT_EQ(listener->events.back(), "updated 700");
  }
  // Pids 0 and -1 name no single process and are refused here as in creator strings, so 700
  // remains the only user.
  status(0, 2, "start");
  status(-1, 2, "start");
  EXPECT_EQ(remote->users().size(), 1u);
  status(701, 2, "stop");  // unknown: nothing
  EXPECT_FALSE(remote->resourceUserForPID(701, false));
  // A driver-reported exclusive user does not block the mediator.
  status(700, 2, "start");
  remote->setPreferredAccess(QNResourceAccessExclusive);
  drainMainQueue();
  EXPECT_EQ(remote->actualAccess(), QNResourceAccessExclusive);
  // The action outweighs the mode: with "start", mode 0 would have kept the user with access 1.
  status(700, 0, "stop");
  EXPECT_TRUE(remote->users().empty());
  EXPECT_EQ(listener->events.back(), "disappeared 700");
  remote->setActive(false);
  center.removeObserversOwnedBy(&pings);
}

}  // namespace qn_io_resource_mediator_test
