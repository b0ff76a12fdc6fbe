/*
 * Exercises DeviceRegistry through its static calls: lookup by matching dictionary, properties,
 * movement in the service plane, notifications, removal and reset. Lookups and iterators answer
 * handles that the caller must release, and many tests end by checking that the handle count is
 * back where the fixture found it. Notifications are queued on a port whose source the fixture
 * adds to the main run loop, so a test first changes the registry, then pumps the loop, and then
 * looks at what its callbacks recorded.
 */
#include "platform/host/DeviceRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/DeviceMatching.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

// Drains an iterator into entry identifiers, releasing every handle it answers.
std::vector<RegistryEntryID> drain(DeviceHandle iterator) {
  std::vector<RegistryEntryID> ids;
  // The loop stops at the first handle that tests false, which is how the iterator reports its
  // end. For an iterator from addMatchingNotification, reaching that end also arms the
  // registration, so several tests call this for its side effect and ignore the result.
  while (DeviceHandle next = DeviceRegistry::iteratorNext(iterator)) {
    RegistryEntryID id = 0;
    EXPECT_EQ(DeviceRegistry::entryID(next, &id), kDeviceStatusSuccess);
    ids.push_back(id);
    DeviceRegistry::release(next);
  }
  return ids;
}

// Collects the identifiers in the order the registry answers them, which the callers compare
// exactly. The iterator is a handle of its own and is released here, so a lookup leaves the handle
// count unchanged.
std::vector<RegistryEntryID> lookUp(const Value& matching) {
  DeviceHandle iterator = kDeviceHandleNone;
  EXPECT_EQ(DeviceRegistry::matchingServices(matching, &iterator), kDeviceStatusSuccess);
  auto ids = drain(iterator);
  DeviceRegistry::release(iterator);
  return ids;
}

// Answers a new handle on each call, even for the same entry, and the caller must release it. An
// identifier that matches nothing gives kDeviceHandleNone.
DeviceHandle handleFor(RegistryEntryID id) {
  return DeviceRegistry::matchingService(DeviceMatching::registryEntryIDMatching(id));
}

class DeviceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the port is created. Tests compare against it while the port is still alive, so
    // they also show that the port adds nothing to the count.
    baseHandles = DeviceRegistry::handleCount();
    port = DeviceNotificationPort::create(kDefaultMainPort);
    // The next line dereferences the port, so a failed creation has to end SetUp here.
    ASSERT_TRUE(port);
    // Common modes include the event tracking mode but not a private one, which
    // NotificationsArriveInCommonModesOnly depends on.
    RunLoop::main().addSource(port->runLoopSource(), kRunLoopCommonModes);
  }
  // DestroyedPortDeliversNothing has already destroyed the port when this runs, so destroy() must
  // accept a second call.
  void TearDown() override { port->destroy(); }

  // A device under the root with a child, as a test plugs it in.
  RegistryEntryID plugIn(const std::string& name, Dictionary properties = {}) {
    // Parent 0 stands for the root, so a device named Pad gets the path IOService:/Pad. The answer
    // is the device's identifier; tests that need the child find it by its name or through
    // childIterator.
    RegistryEntryID id =
        DeviceRegistry::addEntry(0, {"TestDevice", name, "", std::move(properties)});
    // The child has a class of its own, so a lookup for TestDevice finds the device alone, while
    // removing the device still has a subtree to take down.
    DeviceRegistry::addEntry(id, {"TestDeviceInterface", name + "-interface", "", {}});
    return id;
  }

  std::size_t baseHandles = 0;
  std::shared_ptr<DeviceNotificationPort> port;
};

TEST_F(DeviceRegistryTest, DefaultPopulationDescribesTheMachine) {
  DeviceHandle expert =
      DeviceRegistry::matchingService(DeviceMatching::serviceMatching("IOPlatformExpertDevice"));
  ASSERT_NE(expert, kDeviceHandleNone);
  Value model = DeviceRegistry::property(expert, "model");
  ASSERT_TRUE(model.isData());
  // The model is raw data that includes its closing zero byte. The explicit length 15 keeps that
  // byte in the expected string: 14 characters plus the zero. Without the length the string would
  // stop at 14 and the comparison would fail.
  EXPECT_EQ(std::string(model.asData().begin(), model.asData().end()),
            std::string("MacBookPro11,1\0", 15));
  EXPECT_TRUE(DeviceRegistry::property(expert, kPlatformSerialNumberKey).isString());
  std::string path;
  EXPECT_EQ(DeviceRegistry::path(expert, kServicePlane, &path), kDeviceStatusSuccess);
  EXPECT_EQ(path, "IOService:/");
  DeviceHandle parent = kDeviceHandleNone;
  // The expert is the root of the plane, as its bare path shows, so asking for its parent reports
  // a missing device and not a bad argument.
  EXPECT_EQ(DeviceRegistry::parentEntry(expert, kServicePlane, &parent), kDeviceStatusNoDevice);
  DeviceRegistry::release(expert);

  DeviceHandle display =
      DeviceRegistry::matchingService(DeviceMatching::serviceMatching("IODisplay"));
  ASSERT_NE(display, kDeviceHandleNone);
  // The lookup asked for IODisplay and got an AppleBacklightDisplay, so class matching accepts
  // subclasses. The checks below follow class ancestry and not position in the plane:
  // IOFramebuffer is refused although the display's path runs through AppleIntelFramebuffer.
  EXPECT_EQ(DeviceRegistry::className(display), "AppleBacklightDisplay");
  EXPECT_TRUE(DeviceRegistry::conformsTo(display, "AppleDisplay"));
  EXPECT_TRUE(DeviceRegistry::conformsTo(display, "IOService"));
  EXPECT_FALSE(DeviceRegistry::conformsTo(display, "IOFramebuffer"));
  EXPECT_EQ(DeviceRegistry::path(display, kServicePlane, &path), kDeviceStatusSuccess);
  EXPECT_EQ(path,
            "IOService:/AppleACPIPlatformExpert/PCI0@0/IGPU@2/AppleIntelFramebuffer@0/display0/"
            "AppleBacklightDisplay");
  // A plane the registry does not offer is a bad argument, unlike an entry that is absent from a
  // known plane, which gives kDeviceStatusNoDevice.
  EXPECT_EQ(DeviceRegistry::path(display, "IODeviceTree", &path), kDeviceStatusBadArgument);
  EXPECT_TRUE(DeviceRegistry::property(display, "IODisplayPrefsKey").isString());
  DeviceRegistry::release(display);

  EXPECT_EQ(lookUp(DeviceMatching::serviceMatching("IOPCIDevice")).size(), 2u);
  EXPECT_EQ(lookUp(DeviceMatching::serviceMatching("IOHIDDevice")).size(), 2u);
  EXPECT_EQ(lookUp(DeviceMatching::serviceMatching("IOHIDInterface")).size(), 2u);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, PlatformModelAndSerialNumberCanBeSet) {
  DeviceRegistry::setPlatformModel("Macmini8,1");
  DeviceRegistry::setPlatformSerialNumber("C07TEST");
  DeviceHandle expert =
      DeviceRegistry::matchingService(DeviceMatching::serviceMatching("IOPlatformExpertDevice"));
  // The setter takes a plain string but the property is data with a zero added, so the 10
  // characters of the new model read back as 11 bytes. The serial number stays a string.
  EXPECT_EQ(DeviceRegistry::property(expert, "model"),
            Value(Data{'M', 'a', 'c', 'm', 'i', 'n', 'i', '8', ',', '1', 0}));
  EXPECT_EQ(DeviceRegistry::property(expert, kPlatformSerialNumberKey), Value("C07TEST"));
  DeviceRegistry::release(expert);
}

TEST_F(DeviceRegistryTest, HandlesCountReferencesAndCompareByObject) {
  RegistryEntryID id = plugIn("Pad");
  DeviceHandle a = handleFor(id);
  DeviceHandle b = handleFor(id);
  ASSERT_NE(a, kDeviceHandleNone);
  // Two lookups of one entry give different handle values, so identity has to be tested with
  // isEqual and not with ==.
  EXPECT_NE(a, b);
  EXPECT_TRUE(DeviceRegistry::isEqual(a, b));
  // The handle b refers to the same entry, yet a counts 1: references belong to the handle and not
  // to the entry. The count then goes 1, 2, 1, 0, and at 0 the handle is dead while b lives on.
  EXPECT_EQ(DeviceRegistry::retainCount(a), 1u);
  EXPECT_EQ(DeviceRegistry::retain(a), kDeviceStatusSuccess);
  EXPECT_EQ(DeviceRegistry::retainCount(a), 2u);
  EXPECT_EQ(DeviceRegistry::release(a), kDeviceStatusSuccess);
  EXPECT_EQ(DeviceRegistry::release(a), kDeviceStatusSuccess);
  // Gone: every operation refuses it.
  EXPECT_EQ(DeviceRegistry::retainCount(a), 0u);
  EXPECT_EQ(DeviceRegistry::retain(a), kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::release(a), kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::setProperty(a, "x", Value(1)), kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::className(a), "");
  EXPECT_FALSE(DeviceRegistry::isEqual(a, b));
  EXPECT_EQ(DeviceRegistry::retain(kDeviceHandleNone), kDeviceStatusBadArgument);
  DeviceRegistry::release(b);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, PropertiesAreReadAndWritten) {
  RegistryEntryID id = plugIn("Pad", {{Value("VendorID"), Value(1452)}});
  DeviceHandle pad = handleFor(id);
  EXPECT_EQ(DeviceRegistry::setProperty(pad, "Mode", Value("fast")), kDeviceStatusSuccess);
  // setProperties merges into what is there: VendorID from plugIn and Mode from the call above
  // both survive next to A and B.
  EXPECT_EQ(DeviceRegistry::setProperties(
                pad, Value::dictionary({{Value("A"), Value(1)}, {Value("B"), Value(2)}})),
            kDeviceStatusSuccess);
  Dictionary all;
  EXPECT_EQ(DeviceRegistry::properties(pad, &all), kDeviceStatusSuccess);
  EXPECT_EQ(Value(all), Value::dictionary({{Value("VendorID"), Value(1452)},
                                           {Value("Mode"), Value("fast")},
                                           {Value("A"), Value(1)},
                                           {Value("B"), Value(2)}}));
  // A null value is refused and does not act as a way to delete the key. Reading a key that was
  // never set gives the same null value without an error.
  EXPECT_EQ(DeviceRegistry::setProperty(pad, "Mode", Value()), kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::setProperties(pad, Value("not a dictionary")),
            kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::property(pad, "Missing"), Value());
  DeviceRegistry::release(pad);
}

TEST_F(DeviceRegistryTest, MatchingDictionaries) {
  // Pad is added before Pen, and the expected lists below rely on that order.
  RegistryEntryID pad =
      plugIn("Pad", {{Value("VendorID"), Value(1452)}, {Value("Kind"), Value("pad")}});
  RegistryEntryID pen =
      plugIn("Pen", {{Value("VendorID"), Value(1133)}, {Value("Kind"), Value("pen")}});
  auto dict = [](std::initializer_list<std::pair<const Value, Value>> entries) {
    return Value::dictionary(entries);
  };
  struct Case {
    const char* what;
    Value matching;
    std::vector<RegistryEntryID> expected;
  };
  // Criteria in one dictionary must all hold, so the right identifier with the wrong class finds
  // nothing, whereas one hit in a list is enough: Nib names no entry but Pen still matches.
  // Numbers compare by value, so 1452u finds the stored 1452. Results follow the order of adding
  // and not that of the criteria: the property list asks for pen first and still yields pad, pen.
  const Case cases[] = {
      {"class", DeviceMatching::serviceMatching("TestDevice"), {pad, pen}},
      {"identifier", DeviceMatching::registryEntryIDMatching(pen), {pen}},
      {"name", DeviceMatching::nameMatching("Pad"), {pad}},
      {"names", dict({{Value("IONameMatch"), Value::array({Value("Pen"), Value("Nib")})}}), {pen}},
      {"property match",
       dict({{Value("IOProviderClass"), Value("TestDevice")},
             {Value("IOPropertyMatch"), dict({{Value("VendorID"), Value(1452u)}})}}),
       {pad}},
      {"property match list",
       dict({{Value("IOPropertyMatch"), Value::array({dict({{Value("Kind"), Value("pen")}}),
                                                      dict({{Value("Kind"), Value("pad")}})})}}),
       {pad, pen}},
      {"family key",
       dict({{Value("IOProviderClass"), Value("TestDevice")}, {Value("VendorID"), Value(1133)}}),
       {pen}},
      {"class and wrong identifier",
       dict({{Value("IOProviderClass"), Value("IOPCIDevice")},
             {Value("IORegistryEntryID"), Value(pad)}}),
       {}},
      {"unknown class", DeviceMatching::serviceMatching("NoSuchClass"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookUp(c.matching), c.expected) << c.what;
  }
  // Without a class every service matches.
  EXPECT_GT(lookUp(dict({})).size(), 10u);
  DeviceHandle iterator = kDeviceHandleNone;
  // A matching value that is not a dictionary is refused, and no iterator may be left behind,
  // because the handle count checked at the end would show it.
  EXPECT_EQ(DeviceRegistry::matchingServices(Value("TestDevice"), &iterator),
            kDeviceStatusBadArgument);
  EXPECT_EQ(DeviceRegistry::matchingService(DeviceMatching::serviceMatching("NoSuchClass")),
            kDeviceHandleNone);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, ChildrenAndParentInTheServicePlane) {
  RegistryEntryID pad = plugIn("Pad");
  DeviceHandle handle = handleFor(pad);
  DeviceHandle children = kDeviceHandleNone;
  ASSERT_EQ(DeviceRegistry::childIterator(handle, kServicePlane, &children), kDeviceStatusSuccess);
  auto ids = drain(children);
  DeviceRegistry::release(children);
  // This must be fatal, since ids[0] is read next.
  ASSERT_EQ(ids.size(), 1u);
  DeviceHandle child = handleFor(ids[0]);
  DeviceHandle parent = kDeviceHandleNone;
  // parentEntry answers a further handle for the device, separate from the one already held, so it
  // is compared with isEqual and released on its own below.
  EXPECT_EQ(DeviceRegistry::parentEntry(child, kServicePlane, &parent), kDeviceStatusSuccess);
  EXPECT_TRUE(DeviceRegistry::isEqual(parent, handle));
  EXPECT_EQ(DeviceRegistry::name(child), "Pad-interface");
  std::string path;
  EXPECT_EQ(DeviceRegistry::path(child, kServicePlane, &path), kDeviceStatusSuccess);
  EXPECT_EQ(path, "IOService:/Pad/Pad-interface");
  for (DeviceHandle h : {handle, child, parent}) DeviceRegistry::release(h);

  // A path of 512 bytes or more cannot be answered.
  RegistryEntryID deep = DeviceRegistry::addEntry(0, {"TestDevice", std::string(300, 'a'), "", {}});
  RegistryEntryID deeper =
      DeviceRegistry::addEntry(deep, {"TestDevice", std::string(300, 'b'), "", {}});
  DeviceHandle longOne = handleFor(deeper);
  EXPECT_EQ(DeviceRegistry::path(longOne, kServicePlane, &path), kDeviceStatusBadArgument);
  DeviceRegistry::release(longOne);
}

TEST_F(DeviceRegistryTest, MatchingNotificationReportsAfterItsIteratorIsDrained) {
  int calls = 0;
  std::vector<RegistryEntryID> reported;
  DeviceHandle iterator = kDeviceHandleNone;
  ASSERT_EQ(DeviceRegistry::addMatchingNotification(
                port, kFirstMatchNotification, DeviceMatching::serviceMatching("TestDevice"),
                [&](DeviceHandle it) {
                  // The iterator passed in carries the new entries. drain takes them all and
                  // releases their handles, so the callback leaves none behind.
                  ++calls;
                  auto ids = drain(it);
                  reported.insert(reported.end(), ids.begin(), ids.end());
                },
                &iterator),
            kDeviceStatusSuccess);
  RegistryEntryID early = plugIn("Early");  // not armed yet: collected, no call
  testing::drainMainQueue();
  EXPECT_EQ(calls, 0);
  // This first drain hands over what was collected since registration, here Early, and arms the
  // callback for later arrivals.
  EXPECT_EQ(drain(iterator), (std::vector<RegistryEntryID>{early}));

  RegistryEntryID first = plugIn("First");
  RegistryEntryID second = plugIn("Second");
  // Both additions happen before the loop is pumped, so they share a single call whose iterator
  // yields First and then Second.
  EXPECT_EQ(calls, 0) << "delivered on the run loop, not while adding";
  testing::drainMainQueue();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reported, (std::vector<RegistryEntryID>{first, second}));

  // Releasing the iterator ends the registration.
  DeviceRegistry::release(iterator);
  plugIn("Late");
  testing::drainMainQueue();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, NotificationsArriveInCommonModesOnly) {
  int calls = 0;
  DeviceHandle iterator = kDeviceHandleNone;
  DeviceRegistry::addMatchingNotification(
      port, kMatchedNotification, DeviceMatching::serviceMatching("TestDevice"),
      [&](DeviceHandle it) {
        ++calls;
        drain(it);
      },
      &iterator);
  // Arms the registration. Without it the device added next would only be collected and no
  // callback would come in any mode.
  drain(iterator);
  plugIn("Pad");
  // The port's source is not in this mode, so nothing runs. The notification is kept, and the pass
  // in the tracking mode below delivers it.
  EXPECT_FALSE(RunLoop::main().runPendingWork("SomePrivateMode"));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(RunLoop::main().runPendingWork(kEventTrackingRunLoopMode));
  EXPECT_EQ(calls, 1);
  DeviceRegistry::release(iterator);
}

TEST_F(DeviceRegistryTest, RemovalTerminatesTheSubtreeParentFirst) {
  RegistryEntryID pad = plugIn("Pad");
  RegistryEntryID child = DeviceRegistry::findEntry("Pad-interface");
  std::vector<std::string> heard;
  std::vector<DeviceHandle> registrations;
  // The child registers before its parent, so hearing the parent first shows that the order comes
  // from the tree and not from the registrations.
  for (RegistryEntryID id : {child, pad}) {
    DeviceHandle h = handleFor(id);
    DeviceHandle note = kDeviceHandleNone;
    ASSERT_EQ(DeviceRegistry::addInterestNotification(
                  port, h, kGeneralInterest,
                  [&heard](DeviceHandle service, std::uint32_t type, void*) {
                    // This runs after removeEntry has returned, so the name is read from an entry
                    // that has already left the registry.
                    heard.push_back(
                        DeviceRegistry::name(service) +
                        (type == kDeviceMessageServiceIsTerminated ? " terminated" : " other"));
                  },
                  &note),
              kDeviceStatusSuccess);
    // Each round stores the registration and then the handle, giving child note, child handle, pad
    // note, pad handle. Index 3 below relies on this layout.
    registrations.push_back(note);
    registrations.push_back(h);
  }
  DeviceHandle terminations = kDeviceHandleNone;
  std::vector<RegistryEntryID> terminated;
  // Both the device and its interface conform to IOService, so this one registration collects the
  // whole subtree.
  DeviceRegistry::addMatchingNotification(
      port, kTerminatedNotification, DeviceMatching::serviceMatching("IOService"),
      [&](DeviceHandle it) {
        auto ids = drain(it);
        terminated.insert(terminated.end(), ids.begin(), ids.end());
      },
      &terminations);
  // Nothing has been terminated yet, so the iterator is empty, but it still has to be drained to
  // arm the callback.
  EXPECT_TRUE(drain(terminations).empty());

  // One call takes down the device and its child. The second finds no such entry and answers
  // false.
  EXPECT_TRUE(DeviceRegistry::removeEntry(pad));
  EXPECT_FALSE(DeviceRegistry::removeEntry(pad));
  testing::drainMainQueue();
  EXPECT_EQ(heard, (std::vector<std::string>{"Pad terminated", "Pad-interface terminated"}));
  EXPECT_EQ(terminated, (std::vector<RegistryEntryID>{pad, child}));

  // The handles still answer what the entry was, but it has left the plane.
  DeviceHandle gone = registrations[3];
  RegistryEntryID id = 0;
  EXPECT_EQ(DeviceRegistry::entryID(gone, &id), kDeviceStatusSuccess);
  EXPECT_EQ(id, pad);
  EXPECT_EQ(DeviceRegistry::className(gone), "TestDevice");
  std::string path;
  // The handle itself is still valid, so calls that need the entry in place answer
  // kDeviceStatusNoDevice, not the kDeviceStatusBadArgument a dead handle gets.
  EXPECT_EQ(DeviceRegistry::path(gone, kServicePlane, &path), kDeviceStatusNoDevice);
  DeviceHandle note = kDeviceHandleNone;
  EXPECT_EQ(DeviceRegistry::addInterestNotification(port, gone, kGeneralInterest, {}, &note),
            kDeviceStatusNoDevice);
  EXPECT_TRUE(lookUp(DeviceMatching::registryEntryIDMatching(pad)).empty());
  EXPECT_FALSE(DeviceRegistry::sendMessage(pad, 1, nullptr));

  for (DeviceHandle h : registrations) DeviceRegistry::release(h);
  DeviceRegistry::release(terminations);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, InterestMessagesGoByKind) {
  RegistryEntryID pad = plugIn("Pad");
  DeviceHandle h = handleFor(pad);
  std::vector<std::string> heard;
  // Registers for one kind of interest and answers the registration's handle, which the caller
  // must release. The tag is copied into the callback because the callback outlives this call,
  // while heard is shared by reference. Each message is recorded as tag:type:argument, with the
  // pointer written as a number.
  auto listen = [&](std::string_view interest, std::string tag) {
    DeviceHandle note = kDeviceHandleNone;
    EXPECT_EQ(DeviceRegistry::addInterestNotification(
                  port, h, interest,
                  [&heard, tag](DeviceHandle, std::uint32_t type, void* argument) {
                    heard.push_back(tag + ":" + std::to_string(type) + ":" +
                                    std::to_string(reinterpret_cast<std::uintptr_t>(argument)));
                  },
                  &note),
              kDeviceStatusSuccess);
    return note;
  };
  DeviceHandle general = listen(kGeneralInterest, "general");
  DeviceHandle busy = listen(kBusyInterest, "busy");
  DeviceHandle note = kDeviceHandleNone;
  EXPECT_EQ(DeviceRegistry::addInterestNotification(port, h, "IOAppPowerStateInterest", {}, &note),
            kDeviceStatusBadArgument);

  // An ordinary type such as 7 reaches the general listener alone, and the busy state change
  // reaches the busy listener alone, so two messages give two records and not four. The argument
  // passes through unchanged, here 42.
  DeviceRegistry::sendMessage(pad, 7, reinterpret_cast<void*>(42));
  DeviceRegistry::sendMessage(pad, kDeviceMessageServiceBusyStateChange,
                              reinterpret_cast<void*>(1));
  testing::drainMainQueue();
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "general:7:42",
                       "busy:" + std::to_string(kDeviceMessageServiceBusyStateChange) + ":1"}));

  // A message queued before its registration is released is not delivered.
  heard.clear();
  DeviceRegistry::sendMessage(pad, 8, nullptr);
  DeviceRegistry::release(general);
  testing::drainMainQueue();
  EXPECT_TRUE(heard.empty());
  DeviceRegistry::release(busy);
  DeviceRegistry::release(h);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(DeviceRegistryTest, DestroyedPortDeliversNothing) {
  RegistryEntryID pad = plugIn("Pad");
  DeviceHandle h = handleFor(pad);
  int calls = 0;
  DeviceHandle note = kDeviceHandleNone;
  DeviceRegistry::addInterestNotification(
      port, h, kGeneralInterest, [&](DeviceHandle, std::uint32_t, void*) { ++calls; }, &note);
  DeviceRegistry::sendMessage(pad, 7, nullptr);
  // One message is already queued at this point and another is sent afterwards. Neither may reach
  // the callback.
  port->destroy();
  DeviceRegistry::sendMessage(pad, 7, nullptr);
  testing::drainMainQueue();
  EXPECT_EQ(calls, 0);
  DeviceHandle it = kDeviceHandleNone;
  // A destroyed port is refused for new registrations, so there is no iterator to release. The
  // older registration and the device handle still need their releases.
  EXPECT_EQ(
      DeviceRegistry::addMatchingNotification(
          port, kFirstMatchNotification, DeviceMatching::serviceMatching("TestDevice"), {}, &it),
      kDeviceStatusBadArgument);
  DeviceRegistry::release(note);
  DeviceRegistry::release(h);
}

TEST_F(DeviceRegistryTest, MainPortsAndPortCreation) {
  DeviceHandle main = kDeviceHandleNone;
  ASSERT_EQ(DeviceRegistry::mainPort(&main), kDeviceStatusSuccess);
  EXPECT_TRUE(DeviceRegistry::isMainPort(main));
  EXPECT_TRUE(DeviceNotificationPort::create(main));
  DeviceRegistry::release(main);
  // The same value was accepted two lines earlier. Once released it no longer names a main port,
  // and creation answers null.
  EXPECT_FALSE(DeviceNotificationPort::create(main));
  // The port and the dictionary are valid here, so the refusal comes from the unknown notification
  // name.
  EXPECT_EQ(
      DeviceRegistry::addMatchingNotification(
          port, "IOServiceSomething", DeviceMatching::serviceMatching("TestDevice"), {}, &main),
      kDeviceStatusBadArgument);
}

TEST_F(DeviceRegistryTest, ResetBringsBackTheDefaultPopulation) {
  RegistryEntryID pad = plugIn("Pad");
  DeviceHandle h = handleFor(pad);
  RegistryEntryID root = DeviceRegistry::rootEntryID();
  // Takes away one of the two default HID interfaces, so that finding two after the reset proves
  // the population was rebuilt and not merely cleared of added entries.
  DeviceRegistry::removeEntry(DeviceRegistry::findEntry("IOHIDInterface"));
  DeviceRegistry::resetForTesting();
  EXPECT_EQ(DeviceRegistry::retainCount(h), 0u);
  EXPECT_EQ(DeviceRegistry::findEntry("Pad"), 0u);
  EXPECT_EQ(DeviceRegistry::rootEntryID(), root);
  EXPECT_EQ(lookUp(DeviceMatching::serviceMatching("IOHIDInterface")).size(), 2u);
  // The reset drops every handle, including those older than this test, so the expected count is 0
  // and not baseHandles.
  EXPECT_EQ(DeviceRegistry::handleCount(), 0u);
}

}  // namespace
}  // namespace platform
