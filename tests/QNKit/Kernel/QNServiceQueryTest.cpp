/*
 * Checks a query that watches the device registry and reports matching services to a delegate. The
 * fixture adds TestDevice entries and builds queries for that class; RecordingDelegate logs each
 * callback as a short text, so that a test can compare the whole sequence of probe, use, message,
 * error and terminate. Services already present are reported inside startQuery(), while later
 * arrivals, messages and removals reach the delegate once the main queue is drained. Several tests
 * also compare the registry's handle count with its value at set-up, to show that nothing is still
 * held after a stop.
 */
#include "QNKit/Kernel/QNServiceQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Kernel/QNIOObject.h"
#include "QNKit/Kernel/QNServiceAttributes.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::DeviceRegistry;
using platform::RegistryEntryID;
using platform::Value;
using Operation = QNServiceQueryDelegateOperation;

// Gives "?" when the dictionary holds no service object under the key.
std::string nameOf(const std::shared_ptr<QNServiceAttributes>& attributes) {
  auto service = attributes->objectForKey<QNIOService>(kQNServiceQueryIOServiceKey);
  return service ? DeviceRegistry::name(service->service()) : "?";
}

// Records every report; answers the operations it is told to.
class RecordingDelegate : public QNServiceQueryDelegate {
 public:
  // The query asks here which operations the delegate answers, so a test can switch a callback off
  // by taking it out of the answered set.
  bool respondsToServiceQueryOperation(Operation operation) const override {
    return answered.count(operation) > 0;
  }
  bool serviceQueryProbeNewService(QNServiceQuery&,
                                   const std::shared_ptr<QNIOService>& service) override {
    std::string name = DeviceRegistry::name(service->service());
    // The event is logged before the hook and the decision, so a service that is passed over still
    // leaves its probe in the log.
    events.push_back("probe " + name);
    if (onProbe) onProbe(name);
    return !passOver.count(name);
  }
  std::shared_ptr<platform::Error> serviceQueryUseNewServiceWithAttributes(
      QNServiceQuery&, const std::shared_ptr<QNServiceAttributes>& attributes) override {
    std::string name = nameOf(attributes);
    events.push_back("use " + name);
    // Stored before the refusal check, so the dictionary carried by a refusal error has this entry
    // too. Termination reads the name back from it.
    attributes->setObject(Value(name), "ownState");
    if (refuse.count(name)) return platform::Error::create("TestDomain", 77);
    return nullptr;
  }
  void serviceQueryTerminateServiceWithAttributes(
      QNServiceQuery&, const std::shared_ptr<QNServiceAttributes>& attributes) override {
    // The name comes from the delegate's own entry and not from the service object, whose handle
    // may be invalidated when a service ends.
    events.push_back("terminate " + attributes->objectForKey("ownState").asString());
    // Keeping the dictionary also keeps the handles of the objects in it, so tests clear this list
    // before comparing handle counts.
    terminated.push_back(attributes);
    terminatedOnMainThread.push_back(platform::Thread::isMainThread());
  }
  void serviceQueryError(QNServiceQuery&, const platform::Error& error) override {
    // Logs the query's own code from the user info, which can differ from the error's code: a
    // refusal with code 77 is logged as "error 14".
    events.push_back(
        "error " +
        std::to_string(error.userInfo()[Value(kQNServiceQueryErrorCodeKey)].integerValue()));
    errors.push_back(error);
  }
  // The argument is logged as a number, so a pointer made from 9 reads "9" and a null one "0".
  void serviceQueryNotificationForServiceWithAttributes(
      QNServiceQuery&, const std::shared_ptr<QNServiceAttributes>& attributes, std::uint32_t type,
      void* argument) override {
    events.push_back("message " + nameOf(attributes) + " " + std::to_string(type) + " " +
                     std::to_string(reinterpret_cast<std::uintptr_t>(argument)));
    notified.push_back(attributes);
  }

  std::set<Operation> answered{Operation::ProbeNewService, Operation::UseNewServiceWithAttributes,
                               Operation::TerminateServiceWithAttributes, Operation::Error,
                               Operation::NotificationForServiceWithAttributes};
  std::set<std::string> passOver;
  std::set<std::string> refuse;
  std::function<void(const std::string&)> onProbe;
  std::vector<std::string> events;
  std::vector<platform::Error> errors;
  std::vector<std::shared_ptr<QNServiceAttributes>> terminated;
  std::vector<bool> terminatedOnMainThread;
  std::vector<std::shared_ptr<QNServiceAttributes>> notified;
};

class QNServiceQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count is taken before the test adds anything, so that later checks are relative to it.
    baseHandles = DeviceRegistry::handleCount();
    delegate = std::make_shared<RecordingDelegate>();
  }
  // The class name has to agree with the one in makeQuery(), or the query will not match the
  // entry. The returned ID is what messages and removal are addressed to.
  RegistryEntryID plugIn(const std::string& name) {
    return DeviceRegistry::addEntry(0, {"TestDevice", name, "", {}});
  }
  std::shared_ptr<QNServiceQuery> makeQuery() {
    return QNServiceQuery::initWithMatchingDictionary(
        QNServiceQuery::matchingDictionaryForIOServiceClass("TestDevice"), delegate);
  }

  std::size_t baseHandles = 0;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(QNServiceQueryTest, ReportsPresentServicesDuringStartAndArrivalsOnTheRunLoop) {
  plugIn("A");
  plugIn("B");
  auto query = makeQuery();
  EXPECT_FALSE(query->isRunning());
  EXPECT_EQ(query->matchNotificationType(), "IOServiceFirstMatch");
  EXPECT_TRUE(query->verboseErrors());
  EXPECT_EQ(query->serviceCount(), 0u);

  ASSERT_TRUE(query->startQuery());
  EXPECT_TRUE(query->isRunning());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"probe A", "use A", "probe B", "use B"}));
  EXPECT_EQ(query->serviceCount(), 2u);
  // A second start is turned down while the query runs and leaves the log as it was, with no
  // service reported twice.
  EXPECT_FALSE(query->startQuery()) << "running already";

  delegate->events.clear();
  plugIn("C");
  // Plugging in only queues the arrival; nothing reaches the delegate until the main queue is
  // drained.
  EXPECT_TRUE(delegate->events.empty());
  platform::testing::drainMainQueue();
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"probe C", "use C"}));
  EXPECT_EQ(query->serviceCount(), 3u);

  // Stopping ends every service; a stopped query starts again and reports anew.
  delegate->events.clear();
  query->stopQuery();
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"terminate A", "terminate B", "terminate C"}));
  EXPECT_EQ(query->serviceCount(), 0u);
  EXPECT_FALSE(query->isRunning());
  // Stopping a stopped query is allowed and does nothing more.
  query->stopQuery();
  // Each of the three kept dictionaries accounts for two handles, one for the notification and one
  // for the service: 3 * 2 = 6. Clearing the list gives them back.
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles + 6)
      << "only the notifications (with their service handles) the delegate's dictionaries keep";
  delegate->terminated.clear();
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);

  delegate->events.clear();
  ASSERT_TRUE(query->startQuery());
  EXPECT_EQ(query->serviceCount(), 3u);
  query.reset();  // teardown stops it
  // Three services, each probed, used and terminated, make 3 * 3 = 9 events.
  EXPECT_EQ(delegate->events.size(), 9u);
  delegate->terminated.clear();
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(QNServiceQueryTest, UnplugForwardsTheMessageThenTerminates) {
  RegistryEntryID a = plugIn("A");
  auto query = makeQuery();
  ASSERT_TRUE(query->startQuery());
  // Both the message and the removal wait for the drain and are then delivered in the order they
  // were made. The removal itself shows up twice, first as a forwarded message with a null
  // argument and then as the termination.
  DeviceRegistry::sendMessage(a, 5, reinterpret_cast<void*>(9));
  DeviceRegistry::removeEntry(a);
  platform::testing::drainMainQueue();
  const std::string terminated = std::to_string(platform::kDeviceMessageServiceIsTerminated);
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"probe A", "use A", "message A 5 9",
                                      "message A " + terminated + " 0", "terminate A"}));
  ASSERT_EQ(delegate->terminated.size(), 1u);
  EXPECT_EQ(delegate->terminated[0], delegate->notified.back()) << "the same attribute dictionary";
  auto service = delegate->terminated[0]->objectForKey<QNIOService>(kQNServiceQueryIOServiceKey);
  // The service object stays in the dictionary after the termination, but its handle is gone; a
  // delegate that needs the name at this point must have saved it earlier.
  ASSERT_TRUE(service);
  EXPECT_EQ(service->service(), platform::kDeviceHandleNone) << "invalidated";
  EXPECT_TRUE(
      delegate->terminated[0]->objectForKey<QNIOObject>(kQNServiceQueryIOServiceNotificationKey));
  EXPECT_EQ(query->serviceCount(), 0u);
  // Losing its last service does not stop the query.
  EXPECT_TRUE(query->isRunning());
}

// An unanswered probe counts as acceptance and an unanswered use as success. Both services are
// therefore tracked, and the count falls from 2 to 1 on removal with no callback made.
TEST_F(QNServiceQueryTest, DelegateThatAnswersNothingStillTracksServices) {
  delegate->answered.clear();
  RegistryEntryID a = plugIn("A");
  auto query = makeQuery();
  ASSERT_TRUE(query->startQuery());
  plugIn("B");
  platform::testing::drainMainQueue();
  EXPECT_EQ(query->serviceCount(), 2u);
  DeviceRegistry::removeEntry(a);
  platform::testing::drainMainQueue();
  EXPECT_EQ(query->serviceCount(), 1u);
  EXPECT_TRUE(delegate->events.empty());
}

TEST_F(QNServiceQueryTest, PassedOverAndRefusedServices) {
  delegate->passOver = {"Skipped"};
  delegate->refuse = {"Refused"};
  plugIn("Skipped");
  RegistryEntryID refused = plugIn("Refused");
  plugIn("Kept");
  auto query = makeQuery();
  ASSERT_TRUE(query->startQuery());
  EXPECT_EQ(query->serviceCount(), 1u);
  // A service passed over at the probe gets no use call and no error. A refused one gets both, and
  // the query then carries on with the next service.
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"probe Skipped", "probe Refused", "use Refused", "error 14",
                                      "probe Kept", "use Kept"}));
  ASSERT_EQ(delegate->errors.size(), 1u);
  const platform::Error& error = delegate->errors[0];
  // The error keeps the domain and code the delegate returned; the query adds its own details in
  // the user info.
  EXPECT_EQ(error.domain(), "TestDomain");
  EXPECT_EQ(error.code(), 77);
  auto object = error.userInfo()[Value(kQNServiceQueryErrorIOObjectKey)].asObject<QNIOObject>();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->uniqueID(), refused);
  auto attributes = error.userInfo()[Value(kQNServiceQueryErrorServiceAttributesKey)]
                        .asObject<QNServiceAttributes>();
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->objectForKey("ownState"), Value("Refused"));

  // The refused service is not tracked: its messages go nowhere.
  delegate->events.clear();
  DeviceRegistry::sendMessage(refused, 5, nullptr);
  platform::testing::drainMainQueue();
  EXPECT_TRUE(delegate->events.empty());
  query->stopQuery();

  // Without verbose errors the report has no attribute dictionary.
  delegate->errors.clear();
  query->setVerboseErrors(false);
  // The restart probes all three entries again, so the refusal is repeated and gives exactly one
  // new error.
  ASSERT_TRUE(query->startQuery());
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_FALSE(
      delegate->errors[0].userInfo().contains(Value(kQNServiceQueryErrorServiceAttributesKey)));
  EXPECT_TRUE(delegate->errors[0].userInfo().contains(Value(kQNServiceQueryErrorIOObjectKey)));
}

TEST_F(QNServiceQueryTest, FailedInterestRegistrationIsReportedWithTheStatus) {
  // The service goes while it is being probed: it can no longer be watched.
  delegate->onProbe = [](const std::string& name) {
    // The hook runs inside the probe, which still accepts the service. The entry is therefore gone
    // by the time the query tries to register interest in it.
    DeviceRegistry::removeEntry(DeviceRegistry::findEntry(name));
  };
  plugIn("Fleeting");
  auto query = makeQuery();
  // The start succeeds even though the only service could not be watched; the failure goes to the
  // delegate alone.
  ASSERT_TRUE(query->startQuery());
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].domain(), platform::kMachErrorDomain);
  EXPECT_EQ(delegate->errors[0].code(), platform::kDeviceStatusNoDevice);
  // This failure has the code 12, apart from the 14 of a refusal, so a delegate can tell them
  // apart while the error's own code carries the device status.
  EXPECT_EQ(delegate->errors[0].userInfo()[Value(kQNServiceQueryErrorCodeKey)], Value(12));
  EXPECT_EQ(query->serviceCount(), 0u);
}

TEST_F(QNServiceQueryTest, StartFailsForAnUnusableRegistration) {
  // The bad dictionary is accepted here and only makes the start fail.
  auto query = QNServiceQuery::initWithMatchingDictionary(Value("not a dictionary"), delegate);
  EXPECT_FALSE(query->startQuery());
  EXPECT_FALSE(query->isRunning());
  auto typed = makeQuery();
  // The type is likewise checked at the start. A failed start leaves the query usable: with a
  // valid type the same object starts and finds the service.
  typed->setMatchNotificationType("IOServiceNoSuchType");
  EXPECT_FALSE(typed->startQuery());
  typed->setMatchNotificationType("IOServiceMatched");
  plugIn("A");
  EXPECT_TRUE(typed->startQuery());
  EXPECT_EQ(typed->serviceCount(), 1u);
  typed->stopQuery();
  delegate->terminated.clear();
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(QNServiceQueryTest, OneShotLookUp) {
  // Starts at -1, so that the 0 expected later shows the call has written it.
  platform::DeviceStatus status = -1;
  auto interfaces = QNServiceQuery::servicesMatchingDictionary(
      QNServiceQuery::matchingDictionaryForIOServiceClass("IOHIDInterface"), &status);
  ASSERT_TRUE(interfaces);
  EXPECT_EQ(interfaces->size(), 2u);
  EXPECT_EQ(status, 0);

  status = -1;
  // Finding nothing gives no list but the status 0, whereas a value that is no dictionary gives an
  // error status. The status is what tells the two apart.
  EXPECT_FALSE(QNServiceQuery::servicesMatchingDictionary(
      QNServiceQuery::matchingDictionaryForIOServiceClass("NoSuchClass"), &status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(QNServiceQuery::servicesMatchingDictionary(Value(3), &status));
  EXPECT_EQ(status, platform::kDeviceStatusBadArgument);

  // The status pointer is optional.
  auto byID = QNServiceQuery::servicesMatchingDictionary(
      QNServiceQuery::matchingDictionaryForRegistryEntryID(DeviceRegistry::rootEntryID()), nullptr);
  ASSERT_TRUE(byID);
  EXPECT_EQ((*byID)[0]->serviceClass(), "IOPlatformExpertDevice");
}

TEST_F(QNServiceQueryTest, WillTerminateStopsTheQuery) {
  plugIn("A");
  auto query = makeQuery();
  ASSERT_TRUE(query->startQuery());
  // Posted on the thread that started the query, so the stop has already happened when post()
  // returns.
  platform::NotificationCenter::defaultCenter().post(
      platform::kApplicationWillTerminateNotification);
  EXPECT_FALSE(query->isRunning());
  EXPECT_EQ(delegate->events.back(), "terminate A");
}

TEST_F(QNServiceQueryTest, WillTerminateFromAnotherThreadStopsOnTheStartingThread) {
  plugIn("A");
  auto query = makeQuery();
  ASSERT_TRUE(query->startQuery());
  delegate->events.clear();
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    platform::NotificationCenter::defaultCenter().post(
        platform::kApplicationWillTerminateNotification);
    // Set only after post() has returned, which ends the loop below.
    posted = true;
  });
  // The main thread serves its run loop until the poster has been answered.
  while (!posted) {
    // The stop has to run on this thread, so it must serve its queue before it joins the poster.
    // The wait is limited to 50 ms so that the flag is looked at again even when no work arrives.
    platform::RunLoop::main().waitForWork(platform::kRunLoopDefaultMode,
                                          std::chrono::milliseconds(50));
    platform::testing::drainMainQueue();
  }
  poster.join();
  EXPECT_FALSE(query->isRunning());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"terminate A"}));
  // One entry that is true: the service was terminated once, on the main thread, although the
  // notification came from another.
  EXPECT_EQ(delegate->terminatedOnMainThread, (std::vector<bool>{true}));
}

}  // namespace
