/*
 * Runs QNHIDDevice against keyboards added to a device registry and checks what its delegate is
 * asked and told. Starting a device looks for matching services through the main run loop; each
 * one is probed, opened shared or seized, and then read as queued element values or as whole input
 * reports, depending on the mode. What belongs to an open service sits in its attribute
 * dictionary, which the listener gets and passes back to name that service. Unplugging, stopping
 * or releasing the device closes it again. The last part sends element values through a keyed
 * archive and back.
 */
#include "QNKit/system/QNHIDDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNServiceQuery.h"
#include "QNKit/system/QNHIDDeviceElementValue.h"
#include "platform/core/DebugLog.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/HIDDevice.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace qn_hid_device_test {
namespace {

using platform::DeviceRegistry;
using platform::HIDDevice;
using platform::RegistryEntryID;
using platform::Value;
using platform::testing::runMainUntilIdle;
using Operation = QNHIDDeviceDelegateOperation;

// Used both in the registry entries and in the matching dictionary, so devices of other vendors do
// not match.
constexpr std::int64_t kTestVendor = 4242;

// A keyboard of the test's own vendor: keys a (usage 4) and b (usage 5) on
// page 7, and an LED (page 8, usage 1) in report 2.
RegistryEntryID addKeyboard(bool withReportSize = true) {
  // The name repeats the cookie, as in "element 10"; the log test searches for the start of these
  // names.
  auto element = [](std::uint32_t cookie, std::uint32_t page, std::uint32_t usage,
                    std::uint32_t report) {
    return Value::dictionary({{"ElementCookie", cookie},
                              {"UsagePage", page},
                              {"Usage", usage},
                              {"ReportID", report},
                              {"Name", "element " + std::to_string(cookie)}});
  };
  platform::Dictionary properties{
      {Value("VendorID"), Value(kTestVendor)},
      {Value("Elements"),
       Value::array({element(10, 7, 4, 1), element(11, 7, 5, 1), element(12, 8, 1, 2)})}};
  // Optional because input reports need it to size their buffer and element queues do not.
  if (withReportSize) properties[Value("MaxInputReportSize")] = Value(8);
  return DeviceRegistry::addEntry(0, {"IOHIDDevice", "TestKeyboard", "", std::move(properties)});
}

Value testKeyboards() {
  Value matching = QNServiceQuery::matchingDictionaryForIOServiceClass("IOHIDDevice");
  // The class alone would match any HID device in the registry.
  matching.set(Value("VendorID"), Value(kTestVendor));
  return matching;
}

// Answers the operations a test names; records what it heard.
class Listener : public QNHIDDeviceDelegate {
 public:
  // Empty to begin with, so the listener counts as answering nothing. An override below is reached
  // only for operations a test puts in here, whatever exclusive and probe say.
  std::set<Operation> answers;
  bool exclusive = false;
  bool probe = true;
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<QNHIDDeviceElementValue>> values;
  std::vector<platform::Data> reports;
  // A strong reference to the device; the test that sets it clears it again at its end.
  std::shared_ptr<QNHIDDevice> drainingDevice;  // drains on "values available"

  bool respondsToHIDDeviceOperation(Operation operation) const override {
    return answers.contains(operation);
  }
  bool qnhidDeviceProbeNewService(QNHIDDevice&, const std::shared_ptr<QNIOService>&) override {
    return probe;
  }
  bool qnhidDeviceExclusiveAccessForService(QNHIDDevice&, platform::DeviceHandle) override {
    return exclusive;
  }
  QNHIDElements qnhidDeviceFilterHIDElements(QNHIDDevice&, const QNHIDElements& elements,
                                             platform::DeviceHandle) override {
    // Keeps the first element, the one with cookie 10 on the test keyboard. The list must not be
    // empty, as front has no value then.
    return {elements.front()};
  }
  void qnhidDeviceUseNewServiceWithAttributes(
      QNHIDDevice&, const std::shared_ptr<QNServiceAttributes>&) override {
    heard.push_back("use");
  }
  void qnhidDeviceTerminateServiceWithAttributes(
      QNHIDDevice&, const std::shared_ptr<QNServiceAttributes>& attributes) override {
    // Looks for the device handle at the time of the call, which shows whether the listener is
    // told before or after the device is closed.
    heard.push_back(attributes->objectForKey(kQNHIDDeviceKey) ? "terminate (open)" : "terminate");
  }
  void qnhidDeviceHandleError(QNHIDDevice&, const platform::Error& error,
                              const std::shared_ptr<QNServiceAttributes>& attributes) override {
    heard.push_back("error " + std::to_string(error.code()) + (attributes ? " with dict" : ""));
  }
  void qnhidDeviceReceivedReportData(QNHIDDevice&, const platform::Data& report,
                                     std::uint32_t reportID,
                                     const std::shared_ptr<QNServiceAttributes>&) override {
    heard.push_back("report " + std::to_string(reportID));
    reports.push_back(report);
  }
  void qnhidDeviceHasValuesAvailableOnQueueOfService(
      QNHIDDevice&, const std::shared_ptr<QNServiceAttributes>& attributes) override {
    heard.push_back("available");
    // Each call takes one value off the queue, and null means that it is empty, which ends the
    // loop.
    while (auto value = drainingDevice->nextValueOnQueueOfService(attributes))
      heard.push_back("took " + std::to_string(value->integerValue()));
  }
  void qnhidDeviceReceivedElementValues(
      QNHIDDevice&, const std::vector<std::shared_ptr<QNHIDDeviceElementValue>>& got,
      const std::shared_ptr<QNServiceAttributes>&) override {
    // One entry per call with the size of the batch, so "values 3" is told apart from three calls
    // with one value each.
    heard.push_back("values " + std::to_string(got.size()));
    values.insert(values.end(), got.begin(), got.end());
  }
};

class QNHIDDeviceTest : public ::testing::Test {
 protected:
  std::shared_ptr<QNHIDDevice> start(std::uint64_t mode) {
    auto device = QNHIDDevice::initWithMatchingDictionary(testKeyboards(), mode);
    // Set before the start, because probing, the question about exclusive access and the filter
    // all come up while services are being opened.
    device->setDelegate(listener);
    EXPECT_TRUE(device->startDevice());
    // Matches arrive through the main run loop; without this the device list could still be empty
    // when a test looks at it.
    runMainUntilIdle();
    return device;
  }

  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST(QNHIDGetUsageCodeTest, PageInTheHighWordUsageInTheLow) {
  // The page is shifted up by 32 bits: 1 * 4294967296 + 6 = 4294967302.
  EXPECT_EQ(QNHIDGetUsageCode(1, 6).unsignedIntegerValue(), 4294967302u);
  // All 64 bits set: neither half is cut short, and the low one does not spill into the high one.
  EXPECT_EQ(QNHIDGetUsageCode(0xFFFFFFFF, 0xFFFFFFFF).unsignedIntegerValue(), ~0ull);
}

TEST_F(QNHIDDeviceTest, WithoutAListenerDevicesAreSharedAndValuesNeverReachTheLog) {
  const RegistryEntryID keyboard = addKeyboard();
  // start then passes a null delegate, so the defaults decide.
  listener.reset();
  auto device = start(QNHIDDeviceModeElementQueue);
  ASSERT_EQ(device->deviceCount(), 1u);
  EXPECT_FALSE(HIDDevice::isSeized(keyboard));  // the user keeps the keyboard
  EXPECT_EQ(HIDDevice::openCount(keyboard), 1u);

  platform::testing::LogCapture log;
  // The switch is global to the process, so its old state is kept and put back for the tests that
  // follow. It is turned on because debug output is where typed keys would be most likely to leak.
  const bool wasOn = platform::isDebugLogOn();
  platform::setDebugLogOn(true);
  // Unusual numbers, so that finding one in a log line cannot be chance.
  HIDDevice::postValue(keyboard, 10, 918273);
  HIDDevice::postValue(keyboard, 11, 564738);
  runMainUntilIdle();
  platform::setDebugLogOn(wasOn);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("918273"), std::string::npos) << line;
    EXPECT_EQ(line.find("564738"), std::string::npos) << line;
    // "element 1" is the start of all three names, "element 10" to "element 12".
    EXPECT_EQ(line.find("element 1"), std::string::npos) << line;  // nor which key
  }
  EXPECT_TRUE(log.contains("QNHIDDevice: 2 values without a listener dropped"));
  // The values were taken off the queue all the same.
  EXPECT_EQ(device->nextValueOnQueueOfService(device->serviceDicts().front()), nullptr);
}

TEST_F(QNHIDDeviceTest, TheListenerDecidesBetweenSeizingAndSharing) {
  struct Case {
    bool answers;
    bool exclusive;
    bool seized;
  };
  // In the first case the listener would say yes but does not answer the question, so the device
  // stays shared. Only answering and saying yes seizes it.
  for (const Case& c :
       {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    // Names the failing case by its two flags, such as "01" for the first.
    SCOPED_TRACE(std::to_string(c.answers) + std::to_string(c.exclusive));
    const RegistryEntryID keyboard = addKeyboard();
    listener->answers.clear();
    if (c.answers) listener->answers.insert(Operation::ExclusiveAccessForService);
    listener->exclusive = c.exclusive;
    auto device = start(QNHIDDeviceModeElementQueue);
    EXPECT_EQ(HIDDevice::isSeized(keyboard), c.seized);
    device->stopDevice();
    EXPECT_EQ(HIDDevice::openCount(keyboard), 0u);
    // Every round adds a keyboard of its own. One left behind would be matched again by the next
    // round's device.
    DeviceRegistry::removeEntry(keyboard);
  }
}

TEST_F(QNHIDDeviceTest, ASeizedDeviceRefusesTheNextClientWithItsStatus) {
  addKeyboard();
  listener->answers = {Operation::ExclusiveAccessForService, Operation::HandleError};
  listener->exclusive = true;
  auto first = start(QNHIDDeviceModeElementQueue);
  // first is still open at this point, and that is what makes this open fail. Both devices report
  // to the same listener.
  auto second = start(QNHIDDeviceModeElementQueue);
  EXPECT_EQ(first->deviceCount(), 1u);
  EXPECT_EQ(second->deviceCount(), 0u);
  // A single entry: the first device had no error, and the second passed the dictionary of the
  // service it could not open.
  EXPECT_EQ(listener->heard,
            (std::vector<std::string>{
                "error " + std::to_string(platform::kDeviceStatusExclusiveAccess) + " with dict"}));
}

TEST_F(QNHIDDeviceTest, FilterChangesWhatIsQueuedButNotTheElementList) {
  const RegistryEntryID keyboard = addKeyboard();
  listener->answers = {Operation::FilterHIDElements, Operation::ReceivedElementValues};
  auto device = start(QNHIDDeviceModeElementQueue);
  const auto attributes = device->serviceDicts().front();
  // Null in place of a dictionary is accepted here and finds the one open device. The filter
  // returned one element, yet all three are listed.
  EXPECT_EQ(device->hidElementsOfService(nullptr).size(), 3u);
  ASSERT_TRUE(device->hidElementOfService(attributes, 8, 1));
  EXPECT_EQ(device->hidElementOfService(attributes, 8, 1)->cookie(), 12u);
  // The page exists but has no such usage, so the answer is null.
  EXPECT_EQ(device->hidElementOfService(attributes, 8, 2), nullptr);
  // Posted first, so it would be the first value received if the filter had no effect.
  HIDDevice::postValue(keyboard, 11, 1);  // filtered out
  HIDDevice::postValue(keyboard, 10, 1);
  runMainUntilIdle();
  ASSERT_EQ(listener->values.size(), 1u);
  EXPECT_EQ(listener->values[0]->hidCookie, 10u);
}

TEST_F(QNHIDDeviceTest, ElementTypesDecideWhichValueIsSet) {
  const RegistryEntryID keyboard = addKeyboard();
  listener->answers = {Operation::ReceivedElementValues};
  auto device = start(QNHIDDeviceModeElementQueue);
  device->tagHIDElementsOfService(nullptr, {{QNHIDGetUsageCode(7, 4), Value("key a")}});
  // Tags and types are both keyed by usage code. Key a gets a tag but no type and stays at 0, key
  // b gets 1 and the LED gets 2.
  device->setTypeForHIDElementsOfService(
      nullptr, {{QNHIDGetUsageCode(7, 5), Value(1)}, {QNHIDGetUsageCode(8, 1), Value(2)}});
  EXPECT_EQ(QNHIDDevice::typeOfHIDElement(device->hidElementOfService(nullptr, 7, 4)), 0u);
  EXPECT_EQ(QNHIDDevice::tagOfHIDElement(device->hidElementOfService(nullptr, 7, 4)),
            Value("key a"));

  // Moves the clock on before posting, for the check that timeStamp is above zero.
  platform::testing::advanceClock(2);
  // Each value carries an integer and bytes, so it is the element's type alone that decides which
  // of them is kept.
  HIDDevice::postValue(keyboard, 10, -5, {1, 2});
  HIDDevice::postValue(keyboard, 11, 6, {3, 4});
  HIDDevice::postValue(keyboard, 12, 7, {5});
  runMainUntilIdle();
  // Three posts before the run loop turns arrive as one batch, in the order posted.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"values 3"}));
  ASSERT_EQ(listener->values.size(), 3u);
  const auto& integer = *listener->values[0];
  EXPECT_EQ(integer.integerValue, -5);
  EXPECT_FALSE(integer.bytesValue());
  EXPECT_EQ(integer.tag(), Value("key a"));
  EXPECT_EQ(integer.hidUsagePage, 7u);
  EXPECT_EQ(integer.hidUsage, 4u);
  EXPECT_EQ(integer.hidReportID, 1u);
  EXPECT_GT(integer.timeStamp, 0u);
  const auto& bytes = *listener->values[1];
  EXPECT_EQ(bytes.elementType, 1u);
  // Type 1 keeps the bytes and leaves the integer at 0, although 6 was posted. Type 0, above, does
  // the reverse.
  EXPECT_EQ(bytes.bytesValue(), (platform::Data{3, 4}));
  EXPECT_EQ(bytes.integerValue, 0);
  // Type 2 keeps neither the 7 nor the byte, but the value is still delivered, so the listener
  // learns that the element reported.
  const auto& neither = *listener->values[2];
  EXPECT_EQ(neither.elementType, 2u);
  EXPECT_EQ(neither.integerValue, 0);
  EXPECT_FALSE(neither.bytesValue());
}

TEST_F(QNHIDDeviceTest, ListenerThatTakesValuesItselfIsOnlyTold) {
  const RegistryEntryID keyboard = addKeyboard();
  // Both are answered, and being told of waiting values wins: no "values" entry follows, since the
  // listener has to drain the queue itself.
  listener->answers = {Operation::HasValuesAvailableOnQueue, Operation::ReceivedElementValues};
  auto device = start(QNHIDDeviceModeElementQueue);
  listener->drainingDevice = device;
  HIDDevice::postValue(keyboard, 10, 1);
  HIDDevice::postValue(keyboard, 10, 0);
  runMainUntilIdle();
  // One notice covers both values. A listener that took just one value per notice would leave the
  // second in the queue.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"available", "took 1", "took 0"}));
  EXPECT_EQ(device->nextValueOnQueueOfService(nullptr), nullptr);  // needs the dictionary
  listener->drainingDevice.reset();
}

TEST_F(QNHIDDeviceTest, InputReportsArriveWholeOtherReportTypesAreIgnored) {
  const RegistryEntryID keyboard = addKeyboard();
  listener->answers = {Operation::ReceivedReportData};
  auto device = start(QNHIDDeviceModeInputReports);
  const auto attributes = device->serviceDicts().front();
  // Room for 16 reports of the announced 8 bytes, 128 bytes in all.
  EXPECT_EQ(attributes->objectForKey(kQNHIDInputReportBufferKey).asData().size(), 16u * 8u);
  // Queue and report buffer exclude each other; the mode chooses which one the service gets.
  EXPECT_FALSE(attributes->objectForKey(kQNHIDQueueKey));
  HIDDevice::postReport(keyboard, 1, {0, 0, 4, 0, 0, 0, 0, 0});
  // Sent under another report ID, so it would show up as "report 2" if it came through.
  HIDDevice::postReport(keyboard, 2, {1}, platform::HIDReportType::Feature);
  runMainUntilIdle();
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"report 1"}));
  EXPECT_EQ(listener->reports, (std::vector<platform::Data>{{0, 0, 4, 0, 0, 0, 0, 0}}));
}

TEST_F(QNHIDDeviceTest, ReportsNeedAnAnnouncedSizeElementsNeedElements) {
  addKeyboard(/*withReportSize=*/false);
  // Has the right class and vendor, so it matches, but lists neither elements nor a report size.
  DeviceRegistry::addEntry(0, {"IOHIDDevice", "Bare", "",
                               platform::Dictionary{{Value("VendorID"), Value(kTestVendor)}}});
  listener->answers = {Operation::HandleError};
  platform::testing::LogCapture log;
  const std::string error = "error " + std::to_string(platform::kDeviceStatusError) + " with dict";
  // Neither device announces its largest report.
  auto reports = start(QNHIDDeviceModeInputReports);
  // Both services match and both fail, so there is one error for each and no device is kept.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{error, error}));
  EXPECT_EQ(reports->deviceCount(), 0u);
  // The keyboard has elements, the bare device none.
  listener->heard.clear();
  // The failed attempt above left the keyboard free to be opened here. An element queue does not
  // need the report size, so only the bare device fails.
  auto elements = start(QNHIDDeviceModeElementQueue);
  EXPECT_EQ(listener->heard, (std::vector<std::string>{error}));
  EXPECT_EQ(elements->deviceCount(), 1u);
  EXPECT_TRUE(log.contains("Error: "));
}

TEST_F(QNHIDDeviceTest, ProbeRefusalLeavesTheDeviceClosed) {
  const RegistryEntryID keyboard = addKeyboard();
  // Use is answered as well, so that its absence from heard shows that a refused service is not
  // announced.
  listener->answers = {Operation::ProbeNewService, Operation::UseNewServiceWithAttributes};
  listener->probe = false;
  auto device = start(QNHIDDeviceModeElementQueue);
  EXPECT_EQ(device->deviceCount(), 0u);
  EXPECT_EQ(HIDDevice::openCount(keyboard), 0u);
  EXPECT_TRUE(listener->heard.empty());
}

TEST_F(QNHIDDeviceTest, WithoutADeviceValueOperationsAnswerTheirStatus) {
  // Never started, so it has no service, and the dictionary passed in below holds no device handle
  // either.
  auto device = QNHIDDevice::initWithMatchingDictionary(testKeyboards(), 0);
  auto bare = QNServiceAttributes::dictionary();
  // Starts at 0 so that the error has to be written by the call.
  platform::DeviceStatus status = 0;
  EXPECT_EQ(device->getValueForElement(nullptr, bare, &status), nullptr);
  // The status is compared as an unsigned number, since codes with the top bit set are negative in
  // a signed status. Reading a value answers a different code here than setting one or sending a
  // report.
  EXPECT_EQ(static_cast<std::uint32_t>(status), 0xe00002c2u);
  EXPECT_EQ(static_cast<std::uint32_t>(device->setValue(nullptr, nullptr, bare)), 0xe00002bcu);
  EXPECT_EQ(static_cast<std::uint32_t>(
                device->setReportWithType(platform::HIDReportType::Output, 0, {}, bare)),
            0xe00002bcu);
  EXPECT_EQ(device->nextValueOnQueueOfService(bare), nullptr);
}

TEST_F(QNHIDDeviceTest, ValuesAndReportsGoToTheOpenDevice) {
  const RegistryEntryID keyboard = addKeyboard();
  auto device = start(QNHIDDeviceModeElementQueue);
  const auto led = device->hidElementOfService(nullptr, 8, 1);
  ASSERT_TRUE(led);
  // The null dictionary stands for the one open device, as in the lookup of the LED.
  EXPECT_EQ(device->setValue(platform::HIDValue::create(led, 0, 1), led, nullptr),
            platform::kDeviceStatusSuccess);
  // Starts at -1, which is not success, so the call must write the result.
  platform::DeviceStatus status = -1;
  auto read = device->getValueForElement(led, nullptr, &status);
  EXPECT_EQ(status, platform::kDeviceStatusSuccess);
  ASSERT_TRUE(read);
  // Reads back the 1 that setValue stored, so both calls reached the same element.
  EXPECT_EQ(read->integerValue(), 1);
  const std::uint8_t report[] = {3};
  EXPECT_EQ(device->setReportWithType(platform::HIDReportType::Output, 2, report, nullptr),
            platform::kDeviceStatusSuccess);
  // Holds the output report alone: setting the LED's value did not add a written report.
  EXPECT_EQ(HIDDevice::writtenReports(keyboard),
            (std::vector<HIDDevice::WrittenReport>{{platform::HIDReportType::Output, 2, {3}}}));
}

TEST_F(QNHIDDeviceTest, UnpluggingTellsTheListenerFirstThenClosesAndForgets) {
  const RegistryEntryID keyboard = addKeyboard();
  listener->answers = {Operation::UseNewServiceWithAttributes,
                       Operation::TerminateServiceWithAttributes};
  auto device = start(QNHIDDeviceModeElementQueue);
  // Keeps the dictionary alive past the removal, so its contents can be looked at after the device
  // has let go of it.
  const auto attributes = device->serviceDicts().front();
  ASSERT_TRUE(DeviceRegistry::removeEntry(keyboard));
  runMainUntilIdle();
  // "(open)" means the handle was still in the dictionary when the listener was told, so it can
  // use the device one last time.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"use", "terminate (open)"}));
  // The same dictionary afterwards: handle, queue and weak self are taken out, so code that still
  // holds it cannot reach a closed device through it.
  EXPECT_FALSE(attributes->objectForKey(kQNHIDDeviceKey));
  EXPECT_FALSE(attributes->objectForKey(kQNHIDQueueKey));
  EXPECT_FALSE(attributes->objectForKey(kQNHIDDeviceWeakSelfKey));
  EXPECT_EQ(device->deviceCount(), 0u);
  EXPECT_EQ(HIDDevice::openCount(keyboard), 0u);
}

TEST_F(QNHIDDeviceTest, StoppingClosesEveryDeviceAndItCanStartAgain) {
  const RegistryEntryID keyboard = addKeyboard();
  auto device = start(QNHIDDeviceModeElementQueue);
  device->stopDevice();
  EXPECT_EQ(device->deviceCount(), 0u);
  EXPECT_EQ(HIDDevice::openCount(keyboard), 0u);
  // The keyboard never left the registry, so a new start matches it again. Stopping must therefore
  // leave the matching dictionary and mode intact.
  EXPECT_TRUE(device->startDevice());
  runMainUntilIdle();
  EXPECT_EQ(device->deviceCount(), 1u);
  device.reset();  // teardown stops the query
  EXPECT_EQ(HIDDevice::openCount(keyboard), 0u);
}

// ---- Archiving element values ----

// Whether a keyed archive names `key` among its objects' keys. Keys are short
// ASCII strings in the binary form, each one object: its marker (0x50 and the
// length) then its bytes. Property lists cannot read an archive (its object
// references are no property-list values), so the bytes are looked at.
bool archiveHoldsKey(const platform::Data& archive, const std::string& key) {
  // The low four bits of the marker hold the length, which works for keys of up to 14 characters:
  // "tag" is 0x53 and its three letters, "bytesValue" starts with 0x5A. The marker also keeps
  // "hidUsage", 0x58, from being found inside "hidUsagePage", which starts with 0x5C.
  const std::string object = std::string(1, static_cast<char>(0x50 | key.size())) + key;
  // Built from iterators, the string keeps the archive's zero bytes; a C string would end at the
  // first one.
  return std::string(archive.begin(), archive.end()).find(object) != std::string::npos;
}

TEST(QNHIDDeviceElementValueTest, ArchiveWritesTagAndBytesOnlyWhenSet) {
  auto value = QNHIDDeviceElementValue::init();
  // Needs more than 32 bits, so a time stamp cut down on its way through the archive would not
  // compare equal.
  value->timeStamp = 1ull << 40;
  value->hidUsage = 4;
  value->hidUsagePage = 7;
  value->hidReportID = 1;
  value->hidCookie = 10;
  value->integerValue = -3;
  platform::Error error;
  auto data = platform::KeyedArchiver::archivedData(Value(value), &error);
  ASSERT_TRUE(data) << error.description();
  EXPECT_TRUE(archiveHoldsKey(*data, "hidUsage"));
  EXPECT_FALSE(archiveHoldsKey(*data, "tag"));
  EXPECT_FALSE(archiveHoldsKey(*data, "bytesValue"));
  // Unarchiving takes the names of the classes it may create, so this one has to be listed.
  auto back =
      platform::KeyedUnarchiver::unarchivedObject(*data, {"QNHIDDeviceElementValue"}, &error);
  ASSERT_TRUE(back) << error.description();
  auto copy = back->asObject<QNHIDDeviceElementValue>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->timeStamp, 1ull << 40);
  EXPECT_EQ(copy->hidUsagePage, 7u);
  EXPECT_EQ(copy->hidCookie, 10u);
  EXPECT_EQ(copy->integerValue, -3);
  // Keys missing from the archive come back as unset, not as empty values.
  EXPECT_FALSE(copy->tag());
  EXPECT_FALSE(copy->bytesValue());

  // The same object is archived a second time with tag and bytes set, so the two keys appear
  // because of these calls alone.
  value->setTag(Value("key a"));
  value->setBytesValue(platform::Data{1, 2});
  value->elementType = 1;
  data = platform::KeyedArchiver::archivedData(Value(value), &error);
  ASSERT_TRUE(data) << error.description();
  EXPECT_TRUE(archiveHoldsKey(*data, "tag"));
  EXPECT_TRUE(archiveHoldsKey(*data, "bytesValue"));
  copy = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNHIDDeviceElementValue"}, &error)
             ->asObject<QNHIDDeviceElementValue>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->tag(), Value("key a"));
  EXPECT_EQ(copy->bytesValue(), (platform::Data{1, 2}));
  EXPECT_EQ(copy->elementType, 1u);
}

}  // namespace
}  // namespace qn_hid_device_test
