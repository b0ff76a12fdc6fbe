/*
 * Exercises QNIOObject and QNIOService against a device registry that holds one pad entry with two
 * children, added before each test. Most tests take a handle from the registry, wrap it and
 * release their own reference, so that the wrapper's reference is what keeps the handle alive.
 * Equality, hashing and archiving are expected to go by the entry's identifier, not by the handle.
 * Where references matter, the handle count or a retain count is compared with the expected one at
 * the end. Interest messages are delivered on the main queue, so it must be drained before a
 * listener's record is read.
 */
#include "QNKit/Kernel/QNIOService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNKit/Kernel/QNIOObject.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::DeviceHandle;
using platform::DeviceRegistry;
using platform::RegistryEntryID;
using platform::Value;

// The handle comes with one reference that belongs to the caller and has to be released. Two calls
// for the same entry give two handles with separate retain counts, which the equality and
// reference tests depend on.
DeviceHandle handleFor(RegistryEntryID id) {
  return DeviceRegistry::matchingService(platform::DeviceMatching::registryEntryIDMatching(id));
}

// Adds nothing of its own. It lets the equality test compare objects of two different classes and
// see which class a copy has.
class TrackedDevice : public QNIOObject {
 public:
  using QNIOObject::QNIOObject;
};

// Turns every message into one string of three fields, so that a test can compare a whole
// sequence, including its order and repeats, in one expectation.
class Recorder : public QNIOServiceNotificationListener {
 public:
  void serviceReceivedNotificationWithMessageType(QNIOService& service, std::uint32_t type,
                                                  void* argument) override {
    // The first field is 1 if the sender has the expected identifier and 0 if not. Message 7 with
    // argument 3 from the pad is recorded as "1:7:3".
    heard.push_back(std::to_string(service.uniqueID() == expectedID) + ":" + std::to_string(type) +
                    ":" + std::to_string(reinterpret_cast<std::uintptr_t>(argument)));
  }
  // Has to be set before the queue is drained, because the comparison happens on delivery and not
  // when the record is read.
  RegistryEntryID expectedID = 0;
  std::vector<std::string> heard;
};

class QNIOServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registry entries do not count as handles: tests expect to come back to exactly this number
    // while the pad and its children are still registered.
    baseHandles = DeviceRegistry::handleCount();
    // The pad hangs directly below the plane's root, hence its path "IOService:/Pad". Button is
    // added before Wheel, and the walk test expects the children in that order.
    pad =
        DeviceRegistry::addEntry(0, {"TestDevice", "Pad", "", {{Value("VendorID"), Value(4242)}}});
    DeviceRegistry::addEntry(pad, {"TestDeviceInterface", "Button", "", {}});
    DeviceRegistry::addEntry(pad, {"TestDeviceInterface", "Wheel", "", {}});
  }
  // The local reference is released once the service exists, so the service alone keeps the handle
  // and gives it up when it is invalidated or destroyed.
  std::shared_ptr<QNIOService> padService() {
    DeviceHandle h = handleFor(pad);
    auto service = QNIOService::serviceWithIOService(h);
    DeviceRegistry::release(h);
    return service;
  }
  std::size_t baseHandles = 0;
  RegistryEntryID pad = 0;
};

TEST_F(QNIOServiceTest, ObjectsOfOneEntryAreEqualAcrossHandles) {
  // Two separate handles for one entry: equality and hash cannot come from comparing handles here.
  DeviceHandle a = handleFor(pad);
  DeviceHandle b = handleFor(pad);
  auto first = QNIOObject::withIOObject(a);
  auto second = std::make_shared<TrackedDevice>(b);
  // The wrappers took their own references, so they stay usable after the test has given up its
  // own.
  DeviceRegistry::release(a);
  DeviceRegistry::release(b);
  EXPECT_EQ(first->uniqueID(), pad);
  EXPECT_TRUE(first->isEqual(*second));
  EXPECT_TRUE(second->isEqual(*first));
  EXPECT_EQ(first->hash(), second->hash());

  auto copy = std::dynamic_pointer_cast<QNIOObject>(second->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->className(), "QNIOObject");
  EXPECT_TRUE(copy->isEqual(*second));
  // One reference is held by the tracked device and one by its copy, which wraps the same handle.
  EXPECT_EQ(DeviceRegistry::retainCount(second->ioObject()), 2u)
      << "the copy holds its own reference";

  // Handles that are no entries have no identifier; they are equal only by object.
  DeviceHandle it1 = 0, it2 = 0;
  // An iterator is a valid handle without being a registry entry, which makes it a handy source of
  // objects whose identifier is 0.
  DeviceRegistry::matchingServices(platform::DeviceMatching::serviceMatching("TestDevice"), &it1);
  DeviceRegistry::matchingServices(platform::DeviceMatching::serviceMatching("TestDevice"), &it2);
  auto iter1 = QNIOObject::withIOObject(it1);
  auto iter2 = QNIOObject::withIOObject(it2);
  auto iter1Again = QNIOObject::withIOObject(it1);
  DeviceRegistry::release(it1);
  DeviceRegistry::release(it2);
  EXPECT_EQ(iter1->uniqueID(), 0u);
  // Both identifiers are 0, so comparing identifiers alone would call these two equal. The handles
  // decide instead: it1 and it2 differ, while iter1Again wraps it1 as well.
  EXPECT_FALSE(iter1->isEqual(*iter2));
  EXPECT_TRUE(iter1->isEqual(*iter1Again));
  EXPECT_FALSE(iter1->isEqual(*first));
}

TEST_F(QNIOServiceTest, SettingTheHandleMovesTheReference) {
  DeviceHandle a = handleFor(pad);
  auto object = QNIOObject::withIOObject(a);
  // One reference is the test's and the other is the object's.
  EXPECT_EQ(DeviceRegistry::retainCount(a), 2u);
  // Setting the same handle must leave the count at 2: a rise to 3 would be a leak, a fall to 1
  // would leave the object without a reference of its own.
  object->setIoObject(a);  // the same handle again
  EXPECT_EQ(DeviceRegistry::retainCount(a), 2u);
  DeviceHandle b = handleFor(pad);
  object->setIoObject(b);
  // The count of a falls from 2 to 1 and that of b rises from 1 to 2, so the old handle is
  // released and the new one retained.
  EXPECT_EQ(DeviceRegistry::retainCount(a), 1u);
  EXPECT_EQ(DeviceRegistry::retainCount(b), 2u);
  object.reset();
  EXPECT_EQ(DeviceRegistry::retainCount(b), 1u);
  DeviceRegistry::release(a);
  DeviceRegistry::release(b);
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(QNIOServiceTest, ArchiveKeepsTheEntryIdentifier) {
  DeviceHandle a = handleFor(pad);
  auto object = QNIOObject::withIOObject(a);
  DeviceRegistry::release(a);
  platform::Error error;
  auto data = platform::KeyedArchiver::archivedData(Value(object), &error);
  ASSERT_TRUE(data) << error.description();

  // Only the identifier survives archiving. Decoding looks the entry up again and gets a new
  // handle, so the restored object is equal to the first while its handle differs.
  auto decoded = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNIOObject"}, &error);
  ASSERT_TRUE(decoded) << error.description();
  auto restored = decoded->asObject<QNIOObject>();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->isEqual(*object));
  EXPECT_NE(restored->ioObject(), object->ioObject());
  EXPECT_EQ(DeviceRegistry::className(restored->ioObject()), "TestDevice");
  // The decoded value refers to the restored object too, so both are reset before the entry is
  // removed.
  restored.reset();
  decoded.reset();

  // Once the entry is gone the archive yields nothing.
  DeviceRegistry::removeEntry(pad);
  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(*data, {"QNIOObject"}, &error));
}

TEST_F(QNIOServiceTest, ReadsAndWritesProperties) {
  auto service = padService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->valueForProperty("VendorID"), Value(4242));
  EXPECT_EQ(service->valueForProperty("Missing"), Value());
  EXPECT_EQ(service->setValue(Value("fast"), "Mode"), platform::kDeviceStatusSuccess);
  // Setting a dictionary merges it into the properties: VendorID and Mode are still there next to
  // Level below.
  EXPECT_EQ(service->setProperties(Value::dictionary({{Value("Level"), Value(3)}})),
            platform::kDeviceStatusSuccess);
  // A none value is refused and does not delete the property. Mode still reads "fast" in the
  // comparison that follows.
  EXPECT_EQ(service->setValue(Value(), "Mode"), platform::kDeviceStatusBadArgument);
  EXPECT_EQ(service->properties(), Value::dictionary({{Value("VendorID"), Value(4242)},
                                                      {Value("Mode"), Value("fast")},
                                                      {Value("Level"), Value(3)}}));
  EXPECT_EQ(service->serviceClass(), "TestDevice");
  EXPECT_EQ(service->path(), "IOService:/Pad");
  EXPECT_EQ(service->uniqueID(), pad);

  // From here on the service has no handle. Writes answer with the unsupported status and look-ups
  // with none, nullopt or null, so callers need not check for invalidation first.
  service->invalidate();
  EXPECT_EQ(service->service(), platform::kDeviceHandleNone);
  EXPECT_EQ(service->setValue(Value(1), "Mode"), platform::kDeviceStatusUnsupported);
  EXPECT_EQ(service->setProperties(Value::dictionary({{Value("Level"), Value(4)}})),
            platform::kDeviceStatusUnsupported);
  EXPECT_EQ(service->valueForProperty("VendorID"), Value());
  EXPECT_EQ(service->properties(), Value());
  EXPECT_EQ(service->serviceClass(), std::nullopt);
  EXPECT_EQ(service->path(), std::nullopt);
  EXPECT_FALSE(service->parentService());
  EXPECT_FALSE(service->childServices());
  EXPECT_FALSE(service->conformsToIOClass("TestDevice"));
  // This depends on the identifier having been read before the invalidation, since it can no
  // longer be fetched from the registry.
  EXPECT_EQ(service->uniqueID(), pad) << "cached once read";
}

TEST_F(QNIOServiceTest, ClassConformance) {
  auto service = padService();
  struct Case {
    std::optional<std::string> name;
    bool expected;
  };
  // Covers the entry's own class, two of its ancestors, an unrelated class, nil, a name of 127
  // characters that no class has, and a name containing a two-byte UTF-8 character.
  const Case cases[] = {
      {"TestDevice", true},         {"IOService", true},   {"IORegistryEntry", true},
      {"IOPCIDevice", false},       {std::nullopt, false}, {std::string(127, 'A'), false},
      {"T\xc3\xa9stDevice", false},
  };
  for (const Case& c : cases) {
    // The view points into the string held by the table, which outlives the call.
    EXPECT_EQ(service->conformsToIOClass(c.name ? std::optional<std::string_view>(*c.name)
                                                : std::nullopt),
              c.expected)
        << (c.name ? *c.name : "nil");
  }
  // A 127-character class exists, a 128-character name is refused unasked.
  DeviceRegistry::registerClass(std::string(127, 'L'), "TestDevice");
  // The long names form a chain: the 128-character class derives from the 127-character one, and
  // that from TestDevice. The entry's own class therefore has the 128-character name, and a false
  // answer for it can only come from the length limit.
  DeviceRegistry::registerClass(std::string(128, 'L'), std::string(127, 'L'));
  RegistryEntryID longer = DeviceRegistry::addEntry(0, {std::string(128, 'L'), "Long", "", {}});
  DeviceHandle h = handleFor(longer);
  auto longService = QNIOService::serviceWithIOService(h);
  DeviceRegistry::release(h);
  EXPECT_TRUE(longService->conformsToIOClass(std::string(127, 'L')));
  EXPECT_FALSE(longService->conformsToIOClass(std::string(128, 'L')));
}

TEST_F(QNIOServiceTest, WalksTheServicePlane) {
  auto service = padService();
  auto children = service->childServices();
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  EXPECT_EQ((*children)[0]->path(), "IOService:/Pad/Button");
  EXPECT_FALSE((*children)[0]->childServices()) << "a leaf has nil, not an empty list";
  // The parent is reached through the child and need not be the same object as the service, so it
  // is compared with isEqual and not by pointer.
  auto parent = (*children)[1]->parentService();
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->isEqual(*service));
  EXPECT_EQ(parent->hash(), service->hash());
  EXPECT_FALSE(parent->isEqual(*(*children)[1]));

  auto root = QNIOService::servicesForMatchingClass("IOPlatformExpertDevice");
  ASSERT_TRUE(root && root->size() == 1u);
  EXPECT_FALSE((*root)[0]->parentService());

  std::vector<std::string> visited;
  // Each predicate logs the path it is offered before comparing it. The name is captured by copy
  // because the returned lambda outlives this call's parameter, while the log is shared by
  // reference.
  auto named = [&](const std::string& name) {
    return [&visited, name](const std::shared_ptr<QNIOService>& s) {
      visited.push_back(s->path().value_or("?"));
      return s->path() == name;
    };
  };
  // With true the receiver itself is offered to the predicate first, and here it is returned as
  // the very same object. With false the search starts at the children, so the pad is not found
  // further down.
  EXPECT_EQ(service->childServiceMatching(named("IOService:/Pad"), true), service);
  visited.clear();
  auto wheel = service->childServiceMatching(named("IOService:/Pad/Wheel"), false);
  ASSERT_TRUE(wheel);
  EXPECT_EQ(visited, (std::vector<std::string>{"IOService:/Pad/Button", "IOService:/Pad/Wheel"}));
  EXPECT_FALSE(service->childServiceMatching(named("IOService:/Pad"), false));

  // Depth first, pre-order, over the default machine.
  auto expert = (*root)[0];
  visited.clear();
  auto display = expert->childServiceMatching(
      [](const std::shared_ptr<QNIOService>& s) { return s->conformsToIOClass("IODisplay"); },
      true);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->valueForProperty("IODisplayPrefsKey").isString(), true);
}

TEST_F(QNIOServiceTest, MatchingLookUps) {
  EXPECT_EQ(QNIOService::servicesForMatchingClass("TestDevice")->size(), 1u);
  auto none = QNIOService::servicesForMatchingClass("NoSuchClass");
  // The result is optional. A class without instances still gives a list, only with no elements,
  // so callers must tell an empty list from no list.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(QNIOService::servicesForMatchingClass(""));
  EXPECT_TRUE(QNIOService::servicesForMatchingDict(Value("no dictionary")).empty());
  // Both conditions must hold. The children are not matched, since they have no VendorID, which
  // leaves the pad as the single result.
  EXPECT_EQ(QNIOService::servicesForMatchingDict(
                Value::dictionary({{Value("IOProviderClass"), Value("IOService")},
                                   {Value("VendorID"), Value(4242)}}))
                .size(),
            1u);
  EXPECT_FALSE(QNIOService::serviceWithIOService(platform::kDeviceHandleNone));
  // The lists above were temporaries or empty, so no service is alive here and the count must be
  // back at its start.
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

TEST_F(QNIOServiceTest, ListenersHearInterestMessagesOnTheRunLoop) {
  auto service = padService();
  auto listener = std::make_shared<Recorder>();
  listener->expectedID = pad;
  auto other = std::make_shared<Recorder>();
  other->expectedID = pad;
  // The same listener is added twice around another one. Entries are not merged, so it will hear
  // each message twice and the other listener once.
  service->addNotificationListener(listener);
  service->addNotificationListener(other);
  service->addNotificationListener(listener);

  DeviceRegistry::sendMessage(pad, 7, reinterpret_cast<void*>(3));
  DeviceRegistry::sendMessage(pad, platform::kDeviceMessageServiceBusyStateChange,
                              reinterpret_cast<void*>(1));
  // Sending only queues the messages. Nothing may reach a listener before the main queue runs.
  EXPECT_TRUE(listener->heard.empty());
  platform::testing::drainMainQueue();
  const std::string busy =
      "1:" + std::to_string(platform::kDeviceMessageServiceBusyStateChange) + ":1";
  // Messages stay in sending order: both deliveries of 7 come before both of the busy state
  // change.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"1:7:3", "1:7:3", busy, busy}));
  EXPECT_EQ(other->heard, (std::vector<std::string>{"1:7:3", busy}));

  // Removing the listener once removes both entries; the other still hears.
  service->removeNotificationListener(listener);
  listener->heard.clear();
  DeviceRegistry::sendMessage(pad, 8, nullptr);
  platform::testing::drainMainQueue();
  EXPECT_TRUE(listener->heard.empty());
  // The three are message 7, the busy state change and message 8.
  EXPECT_EQ(other->heard.size(), 3u);

  // The last one ends the notifications: its registrations are released.
  std::size_t withNotifications = DeviceRegistry::handleCount();
  service->removeNotificationListener(other);
  // Two registrations, each with a handle of its own, make 2 x 2 = 4 handles to give back.
  EXPECT_EQ(DeviceRegistry::handleCount(), withNotifications - 4)
      << "two registrations with their handles";
  DeviceRegistry::sendMessage(pad, 9, nullptr);
  platform::testing::drainMainQueue();
  EXPECT_EQ(other->heard.size(), 3u);

  // Set up anew by the next listener; termination reaches it.
  service->addNotificationListener(other);
  DeviceRegistry::removeEntry(pad);
  platform::testing::drainMainQueue();
  // Termination carries a null argument, hence the closing 0. The leading 1 shows that the service
  // still reports its identifier after the entry has gone.
  EXPECT_EQ(other->heard.back(),
            "1:" + std::to_string(platform::kDeviceMessageServiceIsTerminated) + ":0");

  service->invalidate();
  service->addNotificationListener(other);  // registers nothing
  // The service goes before the count is taken, so that nothing it might still hold is mistaken
  // for a leak.
  service.reset();
  EXPECT_EQ(DeviceRegistry::handleCount(), baseHandles);
}

}  // namespace
