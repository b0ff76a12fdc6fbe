/*
 * Runs HID clients against keyboards that exist as entries in the device registry. A test adds an
 * entry, makes one or more devices for it, and plays the hardware by posting values or reports to
 * the entry's ID. Values go to started queues that hold the element, and reports go to a callback
 * by way of the run loop. Opening, seizing and written data are looked up by entry, because
 * several clients can share one. Each test adds its own entries and so does not build on
 * another's.
 */
#include "platform/host/HIDDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/HIDQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"

namespace hid_device_test {
namespace {

using platform::DeviceRegistry;
using platform::HIDDevice;
using platform::HIDQueue;
using platform::HIDReportType;
using platform::RegistryEntryID;
using platform::Value;
using platform::testing::runMainUntilIdle;

// The cookie is what later posts use to name the element.
Value element(std::uint32_t cookie, std::uint32_t usage) {
  return Value::dictionary({{"ElementCookie", cookie}, {"UsagePage", 7}, {"Usage", usage}});
}

// Two proper elements, cookie 10 with usage 4 and cookie 11 with usage 5, and a string where a
// dictionary belongs. Each call adds a separate entry, even though the contents are the same.
RegistryEntryID addKeyboard() {
  return DeviceRegistry::addEntry(
      0, {"IOHIDDevice", "TestKeyboard", "",
          platform::Dictionary{
              {Value("Elements"),
               Value(platform::Array{element(10, 4), element(11, 5), Value("not an element")})},
              {Value("MaxInputReportSize"), Value(8)}}});
}

// Each call makes a new client, so several can compete for one entry. The service reference from
// the lookup is released here, and the caller is left with the device pointer alone.
std::shared_ptr<HIDDevice> deviceFor(RegistryEntryID entry) {
  const auto service =
      DeviceRegistry::matchingService(platform::DeviceMatching::registryEntryIDMatching(entry));
  auto device = HIDDevice::create(service);
  DeviceRegistry::release(service);
  return device;
}

void schedule(const std::shared_ptr<HIDDevice>& device) {
  device->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopCommonModes);
}

TEST(HIDDeviceTest, ElementsComeFromTheEntryAndOnlyHIDServicesMakeDevices) {
  const RegistryEntryID entry = addKeyboard();
  auto device = deviceFor(entry);
  ASSERT_TRUE(device);
  const auto elements = device->elements();
  ASSERT_EQ(elements.size(), 2u);  // the malformed description is skipped
  EXPECT_EQ(elements[0]->cookie(), 10u);
  EXPECT_EQ(elements[1]->usage(), 5u);
  EXPECT_EQ(device->elements()[0], elements[0]);  // the same objects every time
  EXPECT_EQ(device->property("MaxInputReportSize"), Value(8));

  // The root entry is in the registry but is no HID service, so a lookup that succeeds still gives
  // no device.
  const auto root = DeviceRegistry::matchingService(
      platform::DeviceMatching::registryEntryIDMatching(DeviceRegistry::rootEntryID()));
  EXPECT_EQ(HIDDevice::create(root), nullptr);
  DeviceRegistry::release(root);
}

TEST(HIDDeviceTest, SeizingShutsOutOtherClientsAndTheirValues) {
  const RegistryEntryID entry = addKeyboard();
  auto shared = deviceFor(entry);
  auto seizer = deviceFor(entry);
  auto late = deviceFor(entry);
  ASSERT_EQ(shared->open(platform::kHIDOptionsNone), platform::kDeviceStatusSuccess);
  EXPECT_FALSE(HIDDevice::isSeized(entry));
  // Seizing works although another client already has the device open. That client stays open,
  // hence the count of 2, but gets no values; the late one is refused and not counted.
  ASSERT_EQ(seizer->open(platform::kHIDOptionsSeizeDevice), platform::kDeviceStatusSuccess);
  EXPECT_TRUE(HIDDevice::isSeized(entry));
  EXPECT_EQ(late->open(platform::kHIDOptionsNone), platform::kDeviceStatusExclusiveAccess);
  EXPECT_EQ(HIDDevice::openCount(entry), 2u);

  auto sharedQueue = HIDQueue::create(shared, 4);
  auto seizerQueue = HIDQueue::create(seizer, 4);
  // Both queues hold the same elements and are started before the post, so a difference in their
  // counts can come only from the seizure.
  for (const auto& queue : {sharedQueue, seizerQueue}) {
    for (const auto& e : queue->device()->elements()) queue->addElement(e);
    queue->start();
  }
  ASSERT_TRUE(HIDDevice::postValue(entry, 10, 1));
  EXPECT_EQ(sharedQueue->count(), 0u);
  EXPECT_EQ(seizerQueue->count(), 1u);

  seizer->close();  // the seizure ends with it
  EXPECT_FALSE(HIDDevice::isSeized(entry));
  EXPECT_EQ(late->open(platform::kHIDOptionsNone), platform::kDeviceStatusSuccess);
  ASSERT_TRUE(HIDDevice::postValue(entry, 10, 0));
  // The shared client hears values again without reopening. The count is 1 and not 2, so the value
  // posted during the seizure was not kept for it.
  EXPECT_EQ(sharedQueue->count(), 1u);
}

TEST(HIDDeviceTest, QueueKeepsItsElementsValuesUpToItsDepthAndCallsBackOnItsRunLoop) {
  const RegistryEntryID entry = addKeyboard();
  auto device = deviceFor(entry);
  ASSERT_EQ(device->open(platform::kHIDOptionsNone), platform::kDeviceStatusSuccess);
  // A depth of 2 with cookie 10 as its one element. Of the five posts below, 1 comes before the
  // start, 11 is another element's cookie, 2 and 3 fill the queue, and 4 finds it full.
  auto queue = HIDQueue::create(device, 2);
  queue->addElement(device->elements()[0]);
  int calls = 0;
  queue->registerValueAvailableCallback([&] { ++calls; });
  queue->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopCommonModes);

  HIDDevice::postValue(entry, 10, 1);  // not started yet
  queue->start();
  HIDDevice::postValue(entry, 11, 1);  // not in the queue
  HIDDevice::postValue(entry, 10, 2);
  HIDDevice::postValue(entry, 10, 3);
  HIDDevice::postValue(entry, 10, 4);  // full: dropped
  EXPECT_EQ(calls, 0);                 // only on the run loop
  runMainUntilIdle();
  EXPECT_EQ(calls, 1);  // one burst
  std::vector<std::int64_t> values;
  // An empty queue gives null, which ends the loop. A callback may stand for several values, so a
  // reader has to go on until then.
  while (auto value = queue->copyNextValue()) {
    EXPECT_EQ(value->element(), device->elements()[0]);
    values.push_back(value->integerValue());
  }
  EXPECT_EQ(values, (std::vector<std::int64_t>{2, 3}));

  // The current value is the last one posted, dropped or not.
  std::shared_ptr<platform::HIDValue> current;
  EXPECT_EQ(device->getValue(device->elements()[0], &current), platform::kDeviceStatusSuccess);
  EXPECT_EQ(current->integerValue(), 4);
}

TEST(HIDDeviceTest, ReportsAreCutToTheBufferAndDeliveredOnlyWhileScheduled) {
  const RegistryEntryID entry = addKeyboard();
  auto device = deviceFor(entry);
  ASSERT_EQ(device->open(platform::kHIDOptionsNone), platform::kDeviceStatusSuccess);
  std::vector<std::string> heard;
  // The 3 is the buffer size in bytes. Each report is noted as type/id/length, with the length
  // taken after the cut.
  device->registerInputReportCallback(
      3, [&](platform::DeviceStatus status, HIDReportType type, std::uint32_t id,
             std::span<const std::uint8_t> bytes) {
        EXPECT_EQ(status, platform::kDeviceStatusSuccess);
        heard.push_back(std::to_string(static_cast<int>(type)) + "/" + std::to_string(id) + "/" +
                        std::to_string(bytes.size()));
      });
  HIDDevice::postReport(entry, 1, {1, 2});  // not scheduled: dropped
  schedule(device);
  HIDDevice::postReport(entry, 2, {1, 2, 3, 4, 5});
  HIDDevice::postReport(entry, 3, {9}, HIDReportType::Feature);
  runMainUntilIdle();
  // Report 2 had five bytes and arrives with three. The feature report comes through the same
  // callback and keeps its single byte.
  EXPECT_EQ(heard, (std::vector<std::string>{"0/2/3", "2/3/1"}));
}

TEST(HIDDeviceTest, WritesNeedAnOpenDeviceAndItsOwnElements) {
  const RegistryEntryID entry = addKeyboard();
  const RegistryEntryID other = addKeyboard();
  auto device = deviceFor(entry);
  // Taken from a second keyboard with the same description, so it is refused for belonging to
  // another device and not for an odd cookie.
  auto stranger = deviceFor(other)->elements()[0];
  const auto mine = device->elements()[1];
  auto value = platform::HIDValue::create(mine, 0, 1);
  const std::uint8_t report[] = {0xAA, 0xBB};
  // The element and value are good here; the write fails because the device is not open yet.
  EXPECT_EQ(device->setValue(mine, value), platform::kDeviceStatusError);
  EXPECT_EQ(device->setReport(HIDReportType::Output, 1, report), platform::kDeviceStatusError);
  ASSERT_EQ(device->open(platform::kHIDOptionsNone), platform::kDeviceStatusSuccess);
  EXPECT_EQ(device->setValue(stranger, value), platform::kDeviceStatusBadArgument);
  std::shared_ptr<platform::HIDValue> read;
  EXPECT_EQ(device->getValue(stranger, &read), platform::kDeviceStatusBadArgument);
  EXPECT_EQ(device->setValue(mine, value), platform::kDeviceStatusSuccess);
  EXPECT_EQ(device->setReport(HIDReportType::Output, 1, report), platform::kDeviceStatusSuccess);
  // The refused attempts leave no trace: one value and one report are on record, from the two
  // calls that succeeded.
  EXPECT_EQ(HIDDevice::writtenValues(entry),
            (std::vector<std::pair<platform::HIDElementCookie, std::int64_t>>{{11, 1}}));
  EXPECT_EQ(HIDDevice::writtenReports(entry),
            (std::vector<HIDDevice::WrittenReport>{{HIDReportType::Output, 1, {0xAA, 0xBB}}}));
}

TEST(HIDDeviceTest, AGoneDeviceCannotBeOpenedAndTakesNoPosts) {
  const RegistryEntryID entry = addKeyboard();
  auto device = deviceFor(entry);
  // The device object was made while the entry existed and outlives it. Opening then reports that
  // the device is gone, and posts to the old ID return false.
  ASSERT_TRUE(DeviceRegistry::removeEntry(entry));
  EXPECT_EQ(device->open(platform::kHIDOptionsNone), platform::kDeviceStatusNoDevice);
  EXPECT_FALSE(HIDDevice::postValue(entry, 10, 1));
  EXPECT_FALSE(HIDDevice::postReport(entry, 1, {1}));
}

}  // namespace
}  // namespace hid_device_test
